// The files that a publish takes from the game folder and the HD folder, and the paths among them
// that the area cannot publish.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/tree.h"
#include "publish/name_rules.h"
#include "publish/options.h"

namespace qz::publish {

struct Source {
  std::string path;  // in the lists: the game's own, or "hd/" + the HD folder's
  platform::FileStamp found;
  bool hd = false;
};

struct Sources {
  std::vector<Source> files;               // regular files, each path once
  std::optional<std::string> made_marker;  // the HD marker's content when the HD folder has none
  std::vector<Refusal> refusals;           // sorted by path; nothing may be published if any
  // The folders walked, held open until their files are read: the game folder's, then the HD
  // folder's.
  std::vector<platform::HeldFolder> folders;
};

// Walks the folders. Error: a folder that cannot be walked.
Result<Sources> find_sources(const Options& options);

// Where a source's bytes are read from: its walked folder, held open, and its path within it (not
// kept with each source: 100,000 of them would hold the folder's name 100,000 times).
struct SourcePlace {
  const platform::HeldFolder& folder;
  std::string_view relative;
};
SourcePlace place_of(const Sources& sources, const Source& source);

}  // namespace qz::publish
