#include "publish/name_rules.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "base/windows_names.h"
#include "format/launcher_files.h"
#include "format/manifest_path.h"

namespace qz::publish {
namespace {

// What Windows cannot hold in one name beside the device names, which the launcher's own rule
// refuses for the whole path.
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
  return "";
}

std::string path_key(std::string_view path) {
  std::string key;
  windows_path_key(path, key);
  return key;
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
  if (names_windows_device(path)) return "a device name on Windows";
  if (const auto own = launcher_file_of(path)) {
    return "the launcher's own " + std::string(*own) + " in the install folder";
  }
  if (names_short_alias(path)) {
    return "the shape of a Windows short name (like LONGFI~1.BIN), which can open another file";
  }
  if (path != LAUNCHER_FILE && path_key(path) == path_key(LAUNCHER_FILE)) {
    return "a letter-case variant of the launcher's own file " + std::string(LAUNCHER_FILE);
  }
  return "";
}

std::vector<Refusal> refuse_paths(std::vector<std::string> paths) {
  // In byte order, so that of two paths that meet on Windows the same one is always refused.
  std::sort(paths.begin(), paths.end());
  std::vector<Refusal> refusals;
  std::vector<std::string_view> passed;
  for (const std::string& path : paths) {
    if (std::string reason = path_refusal(path); !reason.empty()) {
      refusals.push_back({path, std::move(reason)});
    } else {
      passed.push_back(path);
    }
  }
  // Two names for one file, or a file that another's download would resume from: the launcher
  // refuses the list, and so does this.
  for (const RefusedPath& refused :
       refused_paths(passed.size(), [&](std::size_t i) { return passed[i]; })) {
    const std::string earlier = quote_path(passed[refused.earlier]);
    refusals.push_back({std::string(passed[refused.index]),
                        refused.fault == PathFault::PartFile
                            ? "the download name of " + earlier + ", which the launcher resumes"
                            : "differs only in letter case from " + earlier});
  }
  // A file where another path has a folder of the same name on Windows.
  std::map<std::string, std::string_view> by_key;
  for (const std::string_view path : passed) by_key.emplace(path_key(path), path);
  for (const auto& [key, path] : by_key) {
    for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      if (const auto file = by_key.find(key.substr(0, slash)); file != by_key.end()) {
        refusals.push_back(
            {std::string(file->second), "a file where " + quote_path(path) + " needs a folder"});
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
