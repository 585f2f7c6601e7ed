/*
 * Lists, opens and removes folder trees with POSIX calls, and holds the link, flush and permission
 * helpers. HeldFolder keeps one descriptor from open to close: walk lists through a second
 * descriptor made from it and open_file starts from it, so neither looks the folder's path up
 * again. open_file tries the whole path in one kernel call and goes name by name only after
 * certain error codes. remove_tree and the helpers work by path instead.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/durability.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "platform/stamp_posix.h"
#include "platform/syserror.h"
#include "platform/tree.h"

namespace qz::platform {
namespace {

Error failed(const std::string& context) {
  return wrap(context, last_file_error());
}

// Not blocking: a pipe put in the file's place opens at once (and its stamp tells).
constexpr int SOURCE_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The whole relative path in one call, the kernel following no link on any name and staying
// beneath the folder (Linux's openat2): as fast as an open by path, where a name at a time costs
// a call and a close per folder. -1 with errno set when it fails or the kernel lacks the call.
int open_beneath(int folder, std::string_view relative) {
  // Zeroed, because openat2 refuses a mode other than 0 when no file is to be created.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(SOURCE_FLAGS);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  // The view need not end in a null byte, which the system call relies on.
  const std::string path(relative);
  return static_cast<int>(::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how));
}

// Link can only come from a mode read without following links, as walk_open does.
TreeEntry::Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return TreeEntry::Kind::File;
  if (S_ISLNK(mode)) return TreeEntry::Kind::Link;
  return TreeEntry::Kind::Other;
}

// Walks the open folder `dir` (its own descriptor, closed here), whose path is `shown` and whose
// entries are named `prefix` + name.
Result<void> walk_open(int dir, const std::string& shown, const std::string& prefix,
                       std::vector<TreeEntry>& out) {
  // From here the listing owns dir: closedir closes it, and until then fstatat and openat go on
  // using it.
  DIR* listing = ::fdopendir(dir);
  if (listing == nullptr) {
    ::close(dir);
    return failed("can't list " + shown + ": ");
  }
  Result<void> result = ok();
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again after each handled entry, since fstatat or the walk of a subfolder may leave a
  // value in it.
  errno = 0;
  while (const dirent* d = ::readdir(listing)) {
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    // Looks at the name itself, so a link to a folder becomes an entry and is not walked into; a
    // loop of links can't trap the walk.
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = failed("can't list " + shown + ": ");
      break;
    }
    const std::string path = prefix + name;
    if (S_ISDIR(st.st_mode)) {
      // The name may have become a link since fstatat; O_NOFOLLOW then makes the open, and the
      // walk, fail.
      const int child = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        result = failed("can't list " + shown + "/" + name + ": ");
        break;
      }
      // The call takes over child. With prefix "a/" and name "b" its entries begin with "a/b/".
      // Each level keeps its descriptor until its listing ends, so deep trees need many.
      result = walk_open(child, shown + "/" + name, path + "/", out);
      if (!result.has_value()) break;
    } else {
      TreeEntry entry;
      static_cast<FileStamp&>(entry) = stamp_of(st);
      entry.path = path;
      entry.kind = kind_of(st.st_mode);
      out.push_back(std::move(entry));
    }
    errno = 0;
  }
  // After a break, result already holds the error; errno counts only when readdir ended the loop.
  if (result.has_value() && errno != 0) result = failed("can't list " + shown + ": ");
  ::closedir(listing);
  return result;
}

}  // namespace

Result<HeldFolder> HeldFolder::open(const std::string& folder) {
  // Without O_NOFOLLOW the held folder itself may be named through a link; links are refused only
  // below it.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed("can't list " + folder + ": ");
  return HeldFolder(folder, dir);
}

// The source is left with -1, which close() skips, so the descriptor is closed once.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

HeldFolder::~HeldFolder() {
  close();
}

void HeldFolder::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Result<std::vector<TreeEntry>> HeldFolder::walk() const {
  // The listing takes a descriptor of its own: the held one stays for open_file.
  const int dir = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed("can't list " + path_ + ": ");
  std::vector<TreeEntry> entries;
  auto walked = walk_open(dir, path_, "", entries);
  if (!walked.has_value()) return walked.error();
  return entries;
}

Result<File> HeldFolder::open_file(std::string_view relative) const {
  const int held = static_cast<int>(handle_);
  // A name at a time where the kernel refuses a name on the way (to name it), lacks openat2 or a
  // sandbox refuses it.
  if (const int fd = open_beneath(held, relative); fd >= 0) return File(fd);
  // Other codes, such as ENOENT for a missing file, are final.
  if (errno != ELOOP && errno != ENOTDIR && errno != EXDEV && errno != ENOSYS && errno != EPERM) {
    return last_file_error();
  }
  int dir = held;
  // The held descriptor belongs to the object and must outlive this call; only folders opened on
  // the way are closed.
  const auto leave = [&dir, held] {
    if (dir != held) ::close(dir);
  };
  std::size_t start = 0;
  // For "sub/deeper/a.bin" the slashes at 3 and 10 open "sub" and then "deeper"; start ends at 11,
  // leaving "a.bin" for the last open.
  for (auto slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', start)) {
    const std::string name(relative.substr(start, slash - start));
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved first, as the close in leave() may change errno.
    const int code = errno;
    leave();
    if (next < 0) {
      if (code == ELOOP || code == ENOTDIR) {
        return Error{std::string(relative.substr(0, slash)) + NOT_A_FOLDER_ON_THE_WAY};
      }
      return file_error(static_cast<std::uint32_t>(code));
    }
    dir = next;
    start = slash + 1;
  }
  const std::string name(relative.substr(start));
  const int fd = ::openat(dir, name.c_str(), SOURCE_FLAGS);
  const int code = errno;
  leave();
  if (fd < 0) return file_error(static_cast<std::uint32_t>(code));
  return File(fd);
}

Result<void> remove_tree(const std::string& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return ok();
    return last_file_error();
  }
  // Files and links end the recursion here. lstat did not follow the name, so a link to a folder
  // comes this way too and its target stays.
  if (!S_ISDIR(st.st_mode)) return remove_file(folder);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return last_file_error();
  Result<void> result = ok();
  while (const dirent* d = ::readdir(listing)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    result = remove_tree(folder + "/" + d->d_name);
    // The first failure stops the removal; what is already gone stays gone.
    if (!result.has_value()) break;
  }
  ::closedir(listing);
  if (!result.has_value()) return result;
  if (::rmdir(folder.c_str()) != 0) return last_file_error();
  return ok();
}

Result<void> make_hard_link(const std::string& existing, const std::string& link) {
  if (::link(existing.c_str(), link.c_str()) != 0) return last_file_error();
  return ok();
}

Result<void> make_folder_link(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return last_file_error();
  return ok();
}

Result<void> sync_folder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return last_file_error();
  const bool flushed = ::fsync(dir) == 0;
  // Taken before close, which may overwrite the errno of fsync.
  Error error = flushed ? Error{""} : last_file_error();
  ::close(dir);
  if (!flushed) return error;
  return ok();
}

Result<void> share_for_reading(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_file_error();
  // A folder also needs the execute bits to be entered. Bits are only added: a file with 0640
  // becomes 0644, a folder with 0750 becomes 0755.
  const mode_t wanted = S_ISDIR(st.st_mode) ? 0555 : 0444;
  const mode_t mode = st.st_mode & 07777;
  if ((mode & wanted) != wanted && ::chmod(path.c_str(), mode | wanted) != 0) {
    return last_file_error();
  }
  return ok();
}

std::string why_others_cannot_read(const std::string& path) {
  auto resolved = final_path(path);
  if (!resolved.has_value()) return "can't follow " + path + ": " + resolved.error().text;
  const std::string& full = *resolved;
  // For "/srv/data/a" this looks at "/srv", "/srv/data" and then the whole path. Folders need the
  // execute bit for others, the last name the read bit; an empty answer means no step was barred.
  for (auto slash = full.find('/', 1);; slash = full.find('/', slash + 1)) {
    const std::string step = slash == std::string::npos ? full : full.substr(0, slash);
    struct stat st;
    if (::stat(step.c_str(), &st) != 0) return "can't look at " + step;
    if (slash == std::string::npos) {
      return st.st_mode & S_IROTH ? "" : "other users may not read " + step;
    }
    if (!(st.st_mode & S_IXOTH)) return "other users may not enter " + step;
  }
}

}  // namespace qz::platform
