/*
 * Applies Windows' naming rules to plain text, without touching a file system. windows_path_key
 * combines them: it cuts a path at its separators, cleans each name with windows_clean_name and
 * appends it in upper case, so that keys can be compared byte for byte. The checks for device
 * names and short aliases stand apart and look at one name at a time.
 */
#include "base/windows_names.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace qz {
namespace {

struct UpperCase {
  std::uint16_t character;
  std::uint16_t upper;
};

// windows_upper_case searches this table by halves, so its entries must be in ascending order of
// character.
constexpr UpperCase UPPER_CASE[] = {
#include "base/windows_upper_case_table.inc"
};

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The device names, upper case, as UTF-8.
constexpr std::string_view DEVICES[] = {
    "CON",       "PRN",       "AUX",       "NUL",  "CONIN$", "CONOUT$",   "COM0",      "COM1",
    "COM2",      "COM3",      "COM4",      "COM5", "COM6",   "COM7",      "COM8",      "COM9",
    "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT0", "LPT1",   "LPT2",      "LPT3",      "LPT4",
    "LPT5",      "LPT6",      "LPT7",      "LPT8", "LPT9",   "LPT\u00B9", "LPT\u00B2", "LPT\u00B3"};

void append_upper_case(std::string& out, std::string_view name) {
  const std::size_t start = out.size();
  out.append(name);  // ASCII, the usual case, is upper-cased in place
  for (std::size_t i = start; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) >= 0x80) {
      // One byte beyond ASCII undoes what was appended for this name, and the loop below starts it
      // afresh by code points. What the key held before stays.
      out.resize(start);
      break;
    }
    out[i] = ascii_upper(out[i]);
  }
  // An empty name gets past this line too, and the loop below then adds nothing.
  if (out.size() > start) return;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += ascii_upper(c);
      ++i;
    } else if (const auto decoded = decode_utf8(name, i)) {
      append_utf8(out, windows_upper_case(decoded->first));
      i += decoded->second;
    } else {
      append_utf8(out, 0xFFFD);  // as each invalid byte reaches Windows (to_utf16)
      ++i;
    }
  }
}

}  // namespace

std::string_view windows_clean_name(std::string_view name, bool last) {
  if (name == "." || name == "..") return name;
  if (!last) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

bool is_windows_device_name(std::string_view name) {
  // The stem ends at the first dot, so "NUL.tar.gz" is judged by "NUL"; without a dot it is the
  // whole name.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // Lengths are in bytes: "CON" has 3, "COM" with a superscript digit 5 and "CONOUT$" 7. The lower
  // bound also makes stem[0] exist.
  if (stem.size() < 3 || stem.size() > 7) return false;
  // Each device name starts with one of these letters, so most other names skip the search. A
  // device added with another first letter needs it here as well.
  if (std::string_view("CPANL").find(ascii_upper(stem[0])) == std::string_view::npos) return false;
  return std::any_of(std::begin(DEVICES), std::end(DEVICES), [stem](std::string_view device) {
    return device.size() == stem.size() &&
           std::equal(stem.begin(), stem.end(), device.begin(),
                      [](char a, char b) { return ascii_upper(a) == b; });
  });
}

bool is_short_name_shape(std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
  }
  if (base.size() > 8) return false;
  const auto tilde = base.rfind('~');
  // Rules out a base without "~", with nothing before it or with nothing after it; all_of would
  // accept an empty run of digits.
  if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 == base.size()) return false;
  return std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, base.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

char32_t windows_upper_case(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(ascii_upper(static_cast<char>(c)));
  // The table holds 16-bit characters only.
  if (c > 0xFFFF) return c;
  const auto found =
      std::lower_bound(std::begin(UPPER_CASE), std::end(UPPER_CASE), c,
                       [](const UpperCase& e, char32_t v) { return e.character < v; });
  return found != std::end(UPPER_CASE) && found->character == c ? found->upper : c;
}

void windows_path_key(std::string_view path, std::string& key) {
  key.clear();
  // Taken before the loop, which eats the path from the front. It tells "a/", where "a" is a
  // folder name, from "a", where it is the last name.
  const bool ends_in_separator = !path.empty() && is_separator(path.back());
  bool first = true;
  while (!path.empty()) {
    const std::size_t end = static_cast<std::size_t>(
        std::find_if(path.begin(), path.end(), [](char c) { return c == '/' || c == '\\'; }) -
        path.begin());
    const bool last = end == path.size() && !ends_in_separator;
    const std::string_view name = windows_clean_name(path.substr(0, end), last);
    // Must come before the separator is added, or "a/..." would give "A/" and not the key of "a".
    if (last && name.empty()) return;  // "a/..." is the folder "a" itself
    // A flag and not key.empty(), because a leading separator gives an empty first name: "/a"
    // becomes "/A" and stays apart from "a".
    if (!first) key += '/';
    first = false;
    append_upper_case(key, name);
    // Without a separator left, end + 1 would reach past the end of the view.
    path.remove_prefix(end == path.size() ? end : end + 1);
  }
}

}  // namespace qz
