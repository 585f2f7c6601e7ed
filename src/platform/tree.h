// Whole folder trees, for the publisher: every entry under a folder with what identifies it, its
// files opened without following a link on the way, and removing a tree.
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

// The text of a folder on a file's way that is a link, a junction (any reparse point) or no folder
// at all, as HeldFolder::open_file gives it after the folder's path within the held folder.
inline constexpr char NOT_A_FOLDER_ON_THE_WAY[] = " is a link, a junction or no folder";

// A folder held open from its walk to the reading of its files. Every file is opened relative to
// the held folder one name at a time, following no link or junction on the way (POSIX: openat with
// O_NOFOLLOW | O_DIRECTORY per folder; Windows: NtCreateFile relative to the folder before, with
// reparse points opened themselves and refused), so that a folder swapped for a link after the
// walk leads nowhere outside the held folder.
class HeldFolder {
 public:
  // Error: "can't list " + the folder + ": " + system text.
  static Result<HeldFolder> open(const std::string& folder);
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder();

  const std::string& path() const { return path_; }

  // Every entry under the folder other than a folder, walking into folders but never through a
  // link. The order is the system's. Error: "can't list " + the folder that failed + ": " + system
  // text.
  Result<std::vector<TreeEntry>> walk() const;

  // Opens for reading the file at `relative` ("/" between names, as walk() gives it). A folder on
  // the way that is a link, a junction or no folder fails with its path within the held folder
  // followed by NOT_A_FOLDER_ON_THE_WAY; the last name is opened without following a link (such a
  // name fails, or opens the link itself on Windows, which its stamp then tells from the file
  // meant). Other errors: the system's text.
  Result<File> open_file(std::string_view relative) const;

 private:
  HeldFolder(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void close();
  std::string path_;
  std::intptr_t handle_;
};

// Removes a folder with everything in it; links are removed, never followed. A missing folder is
// no failure.
Result<void> remove_tree(const std::string& folder);

}  // namespace qz::platform
