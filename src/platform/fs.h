// Files and folders. Paths are UTF-8 texts in the platform's own form: the install folder is a
// Windows path on Windows and a POSIX path in the stand-in; join() puts them together.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qz::platform {

// Joins a relative path to a folder. The relative path is split at "/" and "\" alike and its
// pieces are joined with the platform's separator ("\" on Windows, "/" on POSIX); no separator is
// put after a folder that already ends in one. Nothing is resolved or made canonical.
std::string join(std::string_view folder, std::string_view relative);

struct Metadata {
  std::uint64_t size = 0;
  // Last-write time in whole Unix seconds, rounded down; 0 for a time before 1970.
  std::uint64_t modified_unix = 0;
  // A directory, and not a name-surrogate reparse point (directory link or junction) / symlink.
  bool is_directory = false;
  // A name-surrogate reparse point on Windows, a symbolic link on POSIX (only link_metadata).
  bool is_link = false;
};

// Metadata of the file a path names, links followed.
Result<Metadata> metadata(const std::string& path);
// Metadata of the path itself, links not followed.
Result<Metadata> link_metadata(const std::string& path);

// Metadata of many files under one folder, each given by its path relative to it: the same as
// metadata(join(folder, relative)), but cheaper for paths that come folder by folder where the
// platform allows: on POSIX it keeps the open folder between queries, so that a query looks up
// one name, not the whole path again; on Windows each query opens the file, since a folder
// listing's size and time may be stale.
class MetadataReader {
 public:
  explicit MetadataReader(std::string folder);
  ~MetadataReader();
  MetadataReader(const MetadataReader&) = delete;
  MetadataReader& operator=(const MetadataReader&) = delete;

  Result<Metadata> metadata(std::string_view relative);

 private:
  struct Folder;
  struct Place {
    std::string_view within;  // the path up to its last separator, that included; empty: none
    std::string_view name;    // the path's last name
  };
  // Cheap, so that the queries of one folder compare their `within` texts; the folder's path is
  // made (folder_of) only when the folder changes.
  static Place place_of(std::string_view relative);
  std::string folder_of(const Place& place) const;  // base_ joined with the place's folders

  std::string base_;
  std::unique_ptr<Folder> folder_;
};

// Creates a folder and every missing parent; an existing folder is no failure.
Result<void> create_directories(const std::string& path);
// Deletes a file.
Result<void> remove_file(const std::string& path);
// Renames a file, replacing a file of the target name in one step.
Result<void> rename_replace(const std::string& from, const std::string& to);
// Copies a file, replacing the target; the copy keeps the source's permissions.
Result<void> copy_file(const std::string& from, const std::string& to);
// Takes from a file the mark that it came from the internet: the Zone.Identifier stream that
// Windows puts on a download and CopyFileExW copies along, which makes Windows ask before every
// start of the program. A file without the mark is no failure. The POSIX stand-in has no such
// mark: nothing to do.
Result<void> remove_download_mark(const std::string& path);
// Lets a file be started as a program: on POSIX it gets its owner's execute bit; Windows needs
// nothing.
Result<void> make_runnable(const std::string& path);

// Takes away the read-only mark of a file, which makes Windows refuse to delete it or to replace
// it by a rename or a copy (access denied). In the POSIX stand-in the mark is a file without its
// owner's write permission, which gets it back. A file without the mark is left as it is.
Result<void> clear_read_only(const std::string& path);

// What tells one file from every other on the machine, whatever path names it: the volume's serial
// number and the file's index on it (GetFileInformationByHandle), device and inode on POSIX.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file or folder a path names, links followed.
Result<FileIdentity> file_identity(const std::string& path);

struct DirEntry {
  std::string name;           // UTF-8; bytes that are not valid are replaced
  bool is_directory = false;  // directory and not a link
  bool is_link = false;       // name-surrogate reparse point / symbolic link
};
// Lists a folder (without "." and ".."), in the order the system gives.
Result<std::vector<DirEntry>> list_directory(const std::string& path);

// The final path of the file a path names, as an open handle to it reports it
// (GetFinalPathNameByHandleW on Windows, the fully resolved path on POSIX).
Result<std::string> final_path(const std::string& path);

// Reads a whole file.
Result<std::string> read_file(const std::string& path);
// Writes a whole file: created or truncated, then written.
Result<void> write_file(const std::string& path, std::string_view bytes);
// An open file; closed when destroyed.
// What tells a file's content and identity at one moment, to full precision: the publisher compares
// it before and after reading, and with what a walk of the tree found.
struct FileStamp {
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
  bool operator==(const FileStamp&) const = default;
};

class File {
 public:
  static Result<File> open_read(const std::string& path);
  // Creates the file or truncates it, for writing.
  static Result<File> open_write(const std::string& path);
  // Opens for appending, creating the file when missing; never truncates. On Windows nobody else
  // may open the file for writing until it is closed, so that no second writer adds to it, and
  // the handle may rename the file (rename_to).
  static Result<File> open_append(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Reads up to size bytes; 0 at the end of the file. Interrupted reads are repeated.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Writes all the bytes.
  Result<void> write(std::string_view bytes);
  // Cuts the file to its first size bytes; writing goes on from there.
  Result<void> cut_to(std::uint64_t size);
  // The file's length.
  Result<std::uint64_t> size();
  // The open file's length, times and identity now.
  Result<FileStamp> stamp();
  // Starts putting the bytes of a range on the disk and returns without waiting for them, so
  // that a later sync() has less left to do. On Windows nothing is asked: the cache manager
  // writes a file's new bytes back on its own within seconds.
  Result<void> start_writeback(std::uint64_t offset, std::uint64_t length);
  // Puts the file's bytes on the disk before it returns (FlushFileBuffers / fdatasync).
  Result<void> sync();
  // Gives a file opened by open_append the name `to`, replacing a file of that name, while it
  // stays open for writing and flushing; `current` is the name it has now. Windows renames through
  // the handle (SetFileInformationByHandle with FileRenameInfo, which needs the delete access that
  // open_append asks for), so that no other open of the file is needed; the POSIX stand-in
  // renames by name.
  Result<void> rename_to(const std::string& current, const std::string& to);

 private:
  friend class HeldFolder;  // opens files relative to a folder handle (tree.h)
  explicit File(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_;
};

}  // namespace qz::platform
