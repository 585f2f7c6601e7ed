/*
 * Carries out the file layer on POSIX through system calls, on paths and on the descriptor that a
 * File holds. The open functions return a File that owns its descriptor, and reads, writes, cuts
 * and syncs go through it until close. Queries by path use stat, which follows links, or lstat,
 * which does not, and share one conversion to Metadata. MetadataReader keeps one folder open from
 * query to query and looks names up in it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/stamp_posix.h"
#include "platform/syserror.h"

namespace qz::platform {

extern const char PATH_SEPARATOR = '/';

namespace {

Error last_error() {
  return last_file_error();
}

Metadata from_stat(const struct stat& st) {
  Metadata m;
  m.size = static_cast<std::uint64_t>(st.st_size);
  // A negative time would become a huge number in the unsigned field, so -5 is stored as 0.
  m.modified_unix = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  // These two exclude each other. After stat or a following fstatat the mode is the link target's,
  // so is_link can be true only after lstat.
  m.is_directory = S_ISDIR(st.st_mode);
  m.is_link = S_ISLNK(st.st_mode);
  return m;
}

}  // namespace

Result<Metadata> metadata(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return from_stat(st);
}

// The open folder of the last query: a query then looks up one name, not the whole path again.
struct MetadataReader::Folder {
  std::string within;  // the Place::within of the folder's queries
  int handle = -1;     // -1: none
  ~Folder() {
    if (handle >= 0) ::close(handle);
  }
};

MetadataReader::MetadataReader(std::string folder)
    : base_(std::move(folder)), folder_(std::make_unique<Folder>()) {}

MetadataReader::~MetadataReader() = default;

Result<Metadata> MetadataReader::metadata(std::string_view relative) {
  const Place place = place_of(relative);
  const std::string_view name = place.name;
  // These do not name an entry inside the open folder: "sub/" leaves an empty name, which fstatat
  // would refuse. The whole path is looked up instead and the kept folder stays as it is.
  if (name.empty() || name == "." || name == "..") return platform::metadata(join(base_, relative));
  // The handle test is needed beside the comparison: before the first query the stored text is
  // empty, just like the folder part of "a.txt". Queries for "x/a" and "x/b" share "x/", so the
  // second opens nothing.
  if (folder_->handle < 0 || place.within != folder_->within) {
    if (folder_->handle >= 0) ::close(folder_->handle);
    // O_PATH gives a handle for lookups only, which needs no read permission on the folder. If the
    // open fails, the handle is -1 and the next query tries again, whatever text is stored.
    folder_->handle = ::open(folder_of(place).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_->handle < 0) return last_error();
    folder_->within = place.within;
  }
  struct stat st;
  // Flag 0 follows a link in the last name, as stat does for the whole path.
  if (::fstatat(folder_->handle, std::string(name).c_str(), &st, 0) != 0) return last_error();
  return from_stat(st);
}

Result<Metadata> link_metadata(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  return from_stat(st);
}

// Works from the path upwards until it meets an existing folder, then creates the missing ones on
// the way back. For "/a/b/c" with only "/a" there, it makes "/a/b" and then "/a/b/c". An existing
// file of that name is an error.
Result<void> create_directories(const std::string& path) {
  if (path.empty()) return file_error(ENOENT);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return file_error(EEXIST);
  }
  const auto sep = path.find_last_of("/\\");
  // A separator at position 0 is the root, which has no parent to create.
  if (sep != std::string::npos && sep > 0) {
    auto parent = create_directories(path.substr(0, sep));
    if (!parent.has_value()) return parent;
  }
  // EEXIST is accepted because another process may have made the folder since the stat, and
  // because a path ending in a separator was already created as its own parent.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
  return ok();
}

Result<void> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return ok();
}

Result<void> rename_replace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return ok();
}

Result<void> copy_file(const std::string& from, const std::string& to) {
  auto source = File::open_read(from);
  if (!source.has_value()) return source.error();
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return last_error();
  // The mode given here is reduced by the umask and ignored for an existing target, so fchmod then
  // sets the source's permission bits exactly.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) return last_error();
  ::fchmod(out, st.st_mode & 07777);
  char buffer[65536];
  // From here errors are kept and leave the loop instead of returning, because out is a plain
  // descriptor that must reach the close below.
  Result<void> result = ok();
  for (;;) {
    auto n = source->read(buffer, sizeof buffer);
    if (!n.has_value()) {
      result = n.error();
      break;
    }
    if (*n == 0) break;
    if (::write(out, buffer, *n) != static_cast<ssize_t>(*n)) {
      result = last_error();
      break;
    }
  }
  // A failed close counts as a failed copy, but does not hide an earlier error.
  if (::close(out) != 0 && result.has_value()) result = last_error();
  return result;
}

Result<void> remove_download_mark(const std::string&) {
  return ok();
}

Result<void> make_runnable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  // Adds the owner's bit and keeps the others: 0644 becomes 0744. Folders and files that already
  // have the bit are not touched.
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) == 0 &&
      ::chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) {
    return last_error();
  }
  return ok();
}

Result<void> clear_read_only(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  // The mask drops the file type, which chmod does not take; 0444 becomes 0644.
  if ((st.st_mode & S_IWUSR) == 0 && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    return last_error();
  }
  return ok();
}

Result<FileIdentity> file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  // Hard links to one file give equal identities.
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<std::vector<DirEntry>> list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return last_error();
  std::vector<DirEntry> entries;
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    // Only the reported name is repaired; lstat below needs the raw bytes to find the entry.
    entry.name = replace_invalid_utf8(name);
    struct stat st;
    if (::lstat((path + "/" + name).c_str(), &st) == 0) {
      entry.is_directory = S_ISDIR(st.st_mode);
      entry.is_link = S_ISLNK(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  const int read_errno = errno;
  ::closedir(dir);
  if (read_errno != 0) return file_error(static_cast<std::uint32_t>(read_errno));
  return entries;
}

Result<std::string> final_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return last_error();
  return std::string(resolved);
}

Result<File> File::open_read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return File(fd);
}

Result<File> File::open_write(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  return File(fd);
}

Result<File> File::open_append(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  return File(fd);
}

Result<std::uint64_t> File::size() {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return last_error();
  return static_cast<std::uint64_t>(st.st_size);
}

Result<FileStamp> File::stamp() {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return last_error();
  return stamp_of(st);
}

Result<void> File::cut_to(std::uint64_t size) {
  const int fd = static_cast<int>(handle_);
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return last_error();
  // ftruncate does not move the file position. Without the seek, a file from open_write cut from
  // 100 bytes to 40 would take its next write at 100, with zeros between. With O_APPEND, writes go
  // to the end anyway.
  if (::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) return last_error();
  return ok();
}

Result<void> File::start_writeback(std::uint64_t offset, std::uint64_t length) {
  // Starts writing dirty pages without waiting and does not flush the file's metadata, so it
  // cannot replace sync(). A length of 0 means up to the end of the file.
  if (::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(offset),
                        static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE) != 0) {
    return last_error();
  }
  return ok();
}

Result<void> File::sync() {
  if (::fdatasync(static_cast<int>(handle_)) != 0) return last_error();
  return ok();
}

Result<void> File::rename_to(const std::string& current, const std::string& to) {
  // The open descriptor follows the file, not its name, so writing goes on after the rename;
  // current must be the name the file has now.
  return rename_replace(current, to);
}

void File::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // Makes a second close do nothing, so that a descriptor number the system has since reused is
  // not closed.
  handle_ = -1;
}

Result<std::size_t> File::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

Result<void> File::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The system may take fewer bytes than offered: if 6 of 10 are taken, the next round offers
    // the last 4. An interrupted call took none and is repeated.
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

}  // namespace qz::platform
