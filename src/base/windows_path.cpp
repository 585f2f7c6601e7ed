#include "base/windows_path.h"

#include "base/windows_names.h"

namespace qz {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_drive_absolute(std::string_view path) {
  return path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' && is_separator(path[2]);
}

// "\\server\share...": two separators and a server name (not "?" or "." of the device forms).
bool is_unc(std::string_view path) {
  return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
         !is_separator(path[2]);
}

bool is_device_form(std::string_view path) {
  return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
         (path[2] == '?' || path[2] == '.') && is_separator(path[3]);
}

// UTF-16 units of a UTF-8 text: one for each character, two for those beyond U+FFFF.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // not a continuation byte
    if (byte >= 0xF0) ++units;           // a four-byte sequence
  }
  return units;
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> pieces;
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !is_separator(path[end])) ++end;
    pieces.push_back(path.substr(0, end));
    path.remove_prefix(end == path.size() ? end : end + 1);
  }
  return pieces;
}

// The components after the root, cleaned up as GetFullPathNameW does: "." and ".." first, then
// the trailing dots and spaces of each name, so that the long form names the file that the
// short form names.
std::string cleaned_components(std::string_view rest) {
  const bool ends_in_separator = !rest.empty() && is_separator(rest.back());
  const std::vector<std::string_view> pieces = split_components(rest);
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty() || pieces[i] == ".") continue;
    if (pieces[i] == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    const bool last = i + 1 == pieces.size() && !ends_in_separator;
    const std::string_view name = windows_clean_name(pieces[i], last);
    if (!name.empty()) kept.push_back(name);
  }
  std::string out;
  for (const std::string_view piece : kept) {
    out += '\\';
    out += piece;
  }
  return out;
}

}  // namespace

bool is_absolute_windows_path(std::string_view path) {
  return is_drive_absolute(path) || is_unc(path) || is_device_form(path);
}

std::string long_path_form(std::string_view path) {
  if (utf16_length(path) < CLASSIC_PATH_LIMIT || is_device_form(path)) return std::string(path);
  if (is_drive_absolute(path)) {
    std::string out = "\\\\?\\";
    out.append(path.substr(0, 2));
    const std::string rest = cleaned_components(path.substr(3));
    return out + (rest.empty() ? "\\" : rest);
  }
  if (is_unc(path)) {
    // The server and the share stay; ".." stops at the share.
    const auto pieces = split_components(path.substr(2));
    if (pieces.size() < 2 || pieces[1].empty()) return std::string(path);
    std::string out = "\\\\?\\UNC\\";
    out.append(pieces[0]);
    out += '\\';
    out.append(pieces[1]);
    const std::size_t root_length = 2 + pieces[0].size() + 1 + pieces[1].size();
    if (root_length < path.size()) out += cleaned_components(path.substr(root_length + 1));
    return out;
  }
  return std::string(path);
}

std::vector<std::string> windows_search_folders(std::string_view path_value) {
  std::vector<std::string> folders;
  for (;;) {
    const auto end = path_value.find(';');
    std::string_view entry = path_value.substr(0, end);
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (is_absolute_windows_path(entry)) folders.emplace_back(entry);
    if (end == std::string_view::npos) return folders;
    path_value.remove_prefix(end + 1);
  }
}

}  // namespace qz
