// The parts of the file layer that are the same on every platform, built on File.
#include <algorithm>

#include "platform/fs.h"

namespace qz::platform {

// The platform's own separator ("\\" on Windows, "/" on POSIX), defined beside each platform's
// file calls.
extern const char PATH_SEPARATOR;

std::string join(std::string_view folder, std::string_view relative) {
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  std::string out(folder);
  std::string_view rest = relative;
  bool first = true;
  for (;;) {
    const auto sep = rest.find_first_of("/\\");
    if (!(first && !out.empty() && is_separator(out.back()))) out += PATH_SEPARATOR;
    out.append(rest.substr(0, sep));
    first = false;
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return out;
}

MetadataReader::Place MetadataReader::place_of(std::string_view relative) {
  // A loop of its own: find_last_of("/\\") searches its set of two once for every byte.
  for (std::size_t end = relative.size(); end > 0; --end) {
    if (relative[end - 1] == '/' || relative[end - 1] == '\\') {
      return {relative.substr(0, end), relative.substr(end)};
    }
  }
  return {{}, relative};
}

std::string MetadataReader::folder_of(const Place& place) const {
  if (place.within.empty()) return base_;
  return join(base_, place.within.substr(0, place.within.size() - 1));
}

Result<std::string> read_file(const std::string& path) {
  auto file = File::open_read(path);
  if (!file.has_value()) return file.error();
  std::string content;
  // One allocation for the usual case (a file list or state of several MB grows otherwise by
  // copies into fresh memory).
  if (auto known = metadata(path); known.has_value()) {
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(known->size, 1u << 30)));
  }
  char buffer[65536];
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n.has_value()) return n.error();
    if (*n == 0) return content;
    content.append(buffer, *n);
  }
}

Result<void> write_file(const std::string& path, std::string_view bytes) {
  auto file = File::open_write(path);
  if (!file.has_value()) return file.error();
  return file->write(bytes);
}

File::File(File&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  close();
}

}  // namespace qz::platform
