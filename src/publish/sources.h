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
};

// Walks the folders. Error: a folder that cannot be walked.
Result<Sources> find_sources(const Options& options);

// Where the source's bytes are read from (not kept with each source: 100,000 of them would hold
// the folder's name 100,000 times).
std::string source_file(const Options& options, const Source& source);

}  // namespace qz::publish
