#include "publish/name_rules.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "format/manifest_path.h"

namespace qz::publish {
namespace {

constexpr std::string_view kLauncherFile = "Vantorra.exe";

// The names Windows keeps for devices, whatever follows the first dot: CON, PRN, AUX, NUL, COM
// and LPT with a digit 0-9 or a superscript 1-3.
bool is_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);  // "nul .txt" too
  const std::string lower = ascii_lower(stem);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  if (!(lower.starts_with("com") || lower.starts_with("lpt"))) return false;
  const std::string_view number = std::string_view(lower).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string name_refusal(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return "a control character in a name";
  }
  if (const auto bad = name.find_first_of("<>:\"|?*\\"); bad != std::string_view::npos) {
    if (name[bad] == '\\') return "a backslash, which Windows reads as a folder separator";
    return std::string("the character ") + name[bad] + ", which Windows does not allow in names";
  }
  if (name.back() == '.' || name.back() == ' ') {
    return "a name ending in a dot or a space, which Windows drops";
  }
  if (is_device_name(name)) return "a device name on Windows";
  return "";
}

// The letter case that Windows ignores in names, for the letters that have a simple upper-case
// form in the Latin, Greek and Cyrillic blocks: each is mapped to its lower case.
char32_t fold_case(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  if (in('A', 'Z') || (in(0xC0, 0xDE) && c != 0xD7) || in(0x391, 0x3AB) || in(0x410, 0x42F)) {
    return c + 0x20;
  }
  if (in(0x400, 0x40F)) return c + 0x50;
  if ((in(0x100, 0x12F) || in(0x132, 0x137) || in(0x14A, 0x177) || in(0x460, 0x481) ||
       in(0x48A, 0x4BF) || in(0x4D0, 0x52F)) &&
      c % 2 == 0) {
    return c + 1;
  }
  if ((in(0x139, 0x148) || in(0x179, 0x17E) || in(0x4C1, 0x4CE)) && c % 2 == 1) return c + 1;
  if (c == 0x178) return 0xFF;
  return c;
}

// The path as Windows compares names: letters folded. Only for valid UTF-8.
std::string folded(std::string_view path) {
  std::u32string code_points;
  while (!path.empty()) code_points += fold_case(take_code_point(path));
  return from_utf32(code_points);
}

}  // namespace

std::string path_refusal(std::string_view path) {
  if (!is_valid_utf8(path)) return "a name that is not valid UTF-8 text";
  std::string_view rest = path;
  for (;;) {
    const auto end = rest.find('/');
    const std::string_view name = rest.substr(0, end);
    if (!name.empty() && name != "." && name != "..") {  // the launcher's rule says why
      if (std::string reason = name_refusal(name); !reason.empty()) return reason;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!check_manifest_path(path))
    return "a path the launcher refuses (it leaves the install folder)";
  if (path != kLauncherFile && equals_ignoring_ascii_case(path, kLauncherFile)) {
    return "a letter-case variant of the launcher's own file Vantorra.exe";
  }
  return "";
}

std::vector<Refusal> refuse_paths(std::vector<std::string> paths) {
  // In byte order, so that of two paths that meet on Windows the same one is always refused.
  std::sort(paths.begin(), paths.end());
  std::vector<Refusal> refusals;
  std::map<std::string, std::string> by_folded;  // folded path to the first path seen
  for (const std::string& path : paths) {
    if (std::string reason = path_refusal(path); !reason.empty()) {
      refusals.push_back({path, std::move(reason)});
      continue;
    }
    const auto [seen, added] = by_folded.emplace(folded(path), path);
    if (!added) {
      refusals.push_back({path, "differs only in letter case from " + quote_path(seen->second)});
    }
  }
  // A file where another path has a folder of the same name on Windows.
  for (const auto& [key, path] : by_folded) {
    for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      if (const auto file = by_folded.find(key.substr(0, slash)); file != by_folded.end()) {
        refusals.push_back({file->second, "a file where " + quote_path(path) + " needs a folder"});
      }
    }
  }
  std::sort(refusals.begin(), refusals.end(),
            [](const Refusal& a, const Refusal& b) { return a.path < b.path; });
  refusals.erase(std::unique(refusals.begin(), refusals.end(),
                             [](const Refusal& a, const Refusal& b) { return a.path == b.path; }),
                 refusals.end());
  return refusals;
}

}  // namespace qz::publish
