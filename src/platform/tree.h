// Whole folder trees, for the publisher: every entry under a folder with what identifies it, and
// removing a tree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace qz::platform {

struct TreeEntry {
  enum class Kind { File, Link, Other };
  // Relative to the walked folder, "/" between names. Each name is the system's own: its bytes on
  // POSIX (which need not be valid UTF-8); on Windows its UTF-16 as UTF-8, an unpaired surrogate
  // kept as its own three bytes (not valid UTF-8 either).
  std::string path;
  Kind kind = Kind::Other;  // File: a regular file; Link: a symbolic link or name surrogate
  std::uint64_t size = 0;
  // Last-write time with the full precision the system keeps (100 ns ticks on Windows), as
  // nanoseconds since 1970.
  std::int64_t modified_ns = 0;
  // When the file's content or metadata last changed, the same way: unlike the last-write time no
  // program can set it back, so a file rewritten in place with its old time restored still shows.
  std::int64_t changed_ns = 0;
  // What tells this file from every other: device and inode, or volume serial and file index.
  std::uint64_t volume = 0;
  std::uint64_t file_id = 0;
};

// Every entry under the folder other than a folder, walking into folders but never through a
// link. The order is the system's. Error: "can't list " + the folder that failed + ": " + system
// text.
Result<std::vector<TreeEntry>> walk_tree(const std::string& folder);

// Removes a folder with everything in it; links are removed, never followed. A missing folder is
// no failure.
Result<void> remove_tree(const std::string& folder);

}  // namespace qz::platform
