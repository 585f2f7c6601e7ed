#include "format/launcher_files.h"

#include <string>
#include <vector>

#include "base/windows_names.h"

namespace qz {

namespace {

const std::vector<std::string>& launcher_file_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> made;
    for (const std::string_view name : LAUNCHER_FILES) windows_path_key(name, made.emplace_back());
    return made;
  }();
  return keys;
}

}  // namespace

std::optional<std::string_view> launcher_file_of(std::string_view path) {
  const auto end = path.find_first_of("/\\");
  // The first name with its separator is cleaned as a folder's name, alone as the last one.
  std::string key;
  windows_path_key(path.substr(0, end == std::string_view::npos ? end : end + 1), key);
  if (!key.empty() && key.back() == '/') key.pop_back();
  const std::vector<std::string>& keys = launcher_file_keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return LAUNCHER_FILES[i];
  }
  return std::nullopt;
}

}  // namespace qz
