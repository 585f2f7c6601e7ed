/*
 * Gathers what a publish would offer: it walks the game folder and, when one is given, the HD
 * folder, into one list of files and one list of refusals. Path checks run once both walks are
 * done, since they judge the combined list, with the HD marker added when the HD folder has none.
 * The walked folders stay open in the result, and place_of later uses their order to lead a source
 * back to its folder.
 */
#include "publish/sources.h"

#include <algorithm>

#include "base/text.h"
#include "format/file_area.h"
#include "platform/fs.h"

namespace qz::publish {
namespace {

// Adds the folder's entries under prefix, and holds the folder open for their reading; refuses
// what is not a regular file.
Result<void> add_folder(const std::string& folder, bool hd, Sources& sources) {
  const std::string prefix(hd ? HD_FOLDER_PREFIX : std::string_view());
  auto held = platform::HeldFolder::open(folder);
  if (!held.has_value()) return held.error();
  auto walked = held->walk();
  if (!walked.has_value()) return walked.error();
  // The order of these pushes matters: place_of takes the first folder for the game's files and
  // the last for the HD files.
  sources.folders.push_back(std::move(*held));
  sources.files.reserve(sources.files.size() + walked->size());
  for (auto& found : *walked) {
    std::string path = prefix + std::move(found.path);
    if (found.kind == platform::TreeEntry::Kind::Link) {
      sources.refusals.push_back({std::move(path), "a symbolic link"});
    } else if (found.kind == platform::TreeEntry::Kind::Other) {
      sources.refusals.push_back({std::move(path), "not a regular file or folder"});
    } else {
      sources.files.push_back({std::move(path), found, hd});
    }
  }
  return ok();
}

bool is_list_name(std::string_view path) {
  return std::find(std::begin(LIST_NAMES), std::end(LIST_NAMES), path) != std::end(LIST_NAMES);
}

bool under_hd(std::string_view path) {
  // Without a slash, find gives npos and npos + 1 is 0, so the compared part is empty and a plain
  // file "hd" does not match; "HD/a.dat" is cut to "HD/" and does.
  return equals_ignoring_ascii_case(path.substr(0, path.find('/') + 1), HD_FOLDER_PREFIX);
}

}  // namespace

Result<Sources> find_sources(const Options& options) {
  Sources sources;
  if (auto added = add_folder(options.game_folder, false, sources); !added.has_value()) {
    return added.error();
  }
  if (options.hd_folder) {
    if (auto added = add_folder(*options.hd_folder, true, sources); !added.has_value()) {
      return added.error();
    }
    const bool has_marker = std::any_of(
        sources.files.begin(), sources.files.end(),
        [](const Source& s) { return s.hd && equals_ignoring_ascii_case(s.path, HD_MARKER); });
    if (!has_marker) sources.made_marker = options.hd_version;
  }
  // Only paths not refused above go on to refuse_paths, so these two checks never add a second
  // refusal for the same entry.
  std::vector<std::string> paths;
  for (const Source& source : sources.files) {
    if (!source.hd && is_list_name(source.path)) {
      sources.refusals.push_back({source.path, "a name the area keeps for its file lists"});
    } else if (!source.hd && options.hd_folder && under_hd(source.path)) {
      sources.refusals.push_back({source.path, "under hd/, where the HD pack is published"});
    } else {
      paths.push_back(source.path);
    }
  }
  if (sources.made_marker) paths.emplace_back(HD_MARKER);
  for (Refusal& refusal : refuse_paths(paths)) sources.refusals.push_back(std::move(refusal));
  std::sort(sources.refusals.begin(), sources.refusals.end(),
            [](const Refusal& a, const Refusal& b) { return a.path < b.path; });
  return sources;
}

SourcePlace place_of(const Sources& sources, const Source& source) {
  if (!source.hd) return {sources.folders.front(), source.path};
  // The view points into source.path, so the place must not outlive the source or the folders.
  return {sources.folders.back(), std::string_view(source.path).substr(HD_FOLDER_PREFIX.size())};
}

}  // namespace qz::publish
