// Whole folder trees, for the publisher: every entry under a folder with what identifies it, and
// removing a tree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace qz::platform {

// The stamp is meant for File entries (of a link or other entry it may be empty).
struct TreeEntry : FileStamp {
  enum class Kind { File, Link, Other };
  // Relative to the walked folder, "/" between names. Each name is the system's own: its bytes on
  // POSIX (which need not be valid UTF-8); on Windows its UTF-16 as UTF-8, an unpaired surrogate
  // kept as its own three bytes (not valid UTF-8 either).
  std::string path;
  Kind kind = Kind::Other;  // File: a regular file; Link: a symbolic link or name surrogate
};

// Every entry under the folder other than a folder, walking into folders but never through a
// link. The order is the system's. Error: "can't list " + the folder that failed + ": " + system
// text.
Result<std::vector<TreeEntry>> walk_tree(const std::string& folder);

// Removes a folder with everything in it; links are removed, never followed. A missing folder is
// no failure.
Result<void> remove_tree(const std::string& folder);

}  // namespace qz::platform
