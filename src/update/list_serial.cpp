#include "update/list_serial.h"

#include <charconv>

#include "format/list_signature.h"

namespace qz {

std::optional<std::uint64_t> load_list_serial(const std::string& install_dir,
                                              platform::FileSystem& files) {
  auto file = files.open_read(platform::join(install_dir, LIST_SERIAL_FILE));
  if (!file.has_value()) return std::nullopt;
  char text[32];
  std::size_t size = 0;
  // A longer file is no serial; reading one byte past the longest one shows that.
  while (size < sizeof text) {
    auto read = file->read(text + size, sizeof text - size);
    if (!read.has_value()) return std::nullopt;
    if (*read == 0) break;
    size += *read;
  }
  if (size == sizeof text) return std::nullopt;
  std::uint64_t serial = 0;
  const auto [end, fault] = std::from_chars(text, text + size, serial);
  if (size == 0 || fault != std::errc() || end != text + size || serial > MAX_LIST_SERIAL) {
    return std::nullopt;
  }
  return serial;
}

Result<void> save_list_serial(const std::string& install_dir, std::uint64_t serial,
                              platform::FileSystem& files) {
  return platform::replace_file(files, platform::join(install_dir, LIST_SERIAL_FILE),
                                std::to_string(serial));
}

}  // namespace qz
