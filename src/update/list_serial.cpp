/*
 * Reads and writes one small text file that holds either a serial alone or an epoch and a serial
 * with one space between. Both loaders take the text from load_text and pass each number through
 * whole_number, so a malformed text gives no value, just as a missing file does. Both savers
 * replace the same file, so the form written last decides what can be read: the position loader
 * takes a lone serial as epoch 0, while the serial loader finds nothing in a text with a space.
 */
#include "update/list_serial.h"

#include <charconv>

#include "format/list_signature.h"

namespace qz {
namespace {

// The file's text when it is short enough to be a position; none otherwise.
std::optional<std::string> load_text(const std::string& install_dir, platform::FileSystem& files) {
  auto file = files.open_read(platform::join(install_dir, LIST_SERIAL_FILE));
  if (!file.has_value()) return std::nullopt;
  char text[64];
  std::size_t size = 0;
  // A longer file is no position; reading one byte past the longest one shows that.
  while (size < sizeof text) {
    // One read may give fewer bytes than asked for, so the loop goes on until a read gives 0, the
    // end of the file.
    auto read = file->read(text + size, sizeof text - size);
    if (!read.has_value()) return std::nullopt;
    if (*read == 0) break;
    size += *read;
  }
  if (size == sizeof text) return std::nullopt;
  return std::string(text, size);
}

// Plain decimal digits from 0 to 2^53 (the bound of both serials and epochs), 2^53's 16 digits at
// most.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  // Leading zeros count too: 16 digits with zeros in front are taken, 17 are not. At this length
  // the value cannot overflow 64 bits.
  if (text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops without a fault at the first character that is no digit, so only the end
  // check turns down "12\n".
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() ||
      value > MAX_LIST_SERIAL) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> load_list_serial(const std::string& install_dir,
                                              platform::FileSystem& files) {
  const auto text = load_text(install_dir, files);
  return text ? whole_number(*text) : std::nullopt;
}

Result<void> save_list_serial(const std::string& install_dir, std::uint64_t serial,
                              platform::FileSystem& files) {
  return platform::replace_file(files, platform::join(install_dir, LIST_SERIAL_FILE),
                                std::to_string(serial));
}

std::optional<ListPosition> load_list_position(const std::string& install_dir,
                                               platform::FileSystem& files) {
  const auto text = load_text(install_dir, files);
  if (!text) return std::nullopt;
  const auto space = text->find(' ');
  if (space == std::string::npos) {
    const auto serial = whole_number(*text);
    if (!serial) return std::nullopt;
    return ListPosition{0, *serial};
  }
  const auto epoch = whole_number(std::string_view(*text).substr(0, space));
  // Everything after the first space must be digits: "3  42" leaves " 42" and "3 " leaves nothing,
  // and both are refused.
  const auto serial = whole_number(std::string_view(*text).substr(space + 1));
  if (!epoch || !serial) return std::nullopt;
  return ListPosition{*epoch, *serial};
}

Result<void> save_list_position(const std::string& install_dir, const ListPosition& position,
                                platform::FileSystem& files) {
  return platform::replace_file(
      files, platform::join(install_dir, LIST_SERIAL_FILE),
      std::to_string(position.epoch) + " " + std::to_string(position.serial));
}

}  // namespace qz
