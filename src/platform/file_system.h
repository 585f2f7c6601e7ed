// The file operations of the update step behind one interface. The launcher works on the disk
// through Disk; unit tests put in a double that fails any operation on demand (a write that stops
// part-way, a rename refused with a chosen system error, once or several times).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fs.h"

namespace qz::platform {

// A file open for writing; closed when destroyed.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Cuts the file to its first size bytes.
  virtual Result<void> cut_to(std::uint64_t size) = 0;
  // The file's length.
  virtual Result<std::uint64_t> size() = 0;
  // Puts the file's bytes on the disk before it returns.
  virtual Result<void> sync() = 0;
};

// A file open for appending; after a cut, appending goes on from the new end.
class AppendFile : public WritableFile {
 public:
  // Appends all the bytes. After an error some of them may have landed: cut_to takes them away.
  virtual Result<void> write(std::string_view bytes) = 0;
  // As File::start_writeback.
  virtual Result<void> start_writeback(std::uint64_t offset, std::uint64_t length) = 0;
  // Gives the file the name `to`, replacing a file of that name, while it stays open for writing
  // and flushing (File::rename_to).
  virtual Result<void> rename_replace(const std::string& to) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The operations of fs.h of the same names.
  virtual Result<Metadata> metadata(const std::string& path) = 0;
  virtual Result<void> create_directories(const std::string& path) = 0;
  virtual Result<void> remove_file(const std::string& path) = 0;
  virtual Result<void> rename_replace(const std::string& from, const std::string& to) = 0;
  virtual Result<void> make_runnable(const std::string& path) = 0;
  virtual Result<File> open_read(const std::string& path) = 0;
  // As File::open_append: created when missing, never truncated, no second writer on Windows.
  virtual Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) = 0;
  // As File::open_write: created or truncated, then written at its end.
  virtual Result<std::unique_ptr<AppendFile>> open_write(const std::string& path) = 0;
  // As fs.h's: Windows refuses to delete or replace a read-only file until this has been done.
  virtual Result<void> clear_read_only(const std::string& path) = 0;
};

// The disk itself, through fs.h.
class Disk final : public FileSystem {
 public:
  Result<Metadata> metadata(const std::string& path) override;
  Result<void> create_directories(const std::string& path) override;
  Result<void> remove_file(const std::string& path) override;
  Result<void> rename_replace(const std::string& from, const std::string& to) override;
  Result<void> make_runnable(const std::string& path) override;
  Result<File> open_read(const std::string& path) override;
  Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) override;
  Result<std::unique_ptr<AppendFile>> open_write(const std::string& path) override;
  Result<void> clear_read_only(const std::string& path) override;
};

// Makes bytes a small file's whole content so that a crash or a power cut at any moment leaves
// the old content or the new, never an empty or zero-filled file: the bytes are written under the
// name path + ".new", flushed through the handle that wrote them, and only then renamed over the
// file. Error: the first failure (to write, flush or rename); the temporary file is then deleted
// and the file keeps its old content.
Result<void> replace_file(FileSystem& files, const std::string& path, std::string_view bytes);

// Runs a rename, once or more (again while another program holds the file, say).
using RenameAttempts = std::function<Result<void>(const std::function<Result<void>()>& rename)>;
// As above, with the rename made through `attempts`.
Result<void> replace_file(FileSystem& files, const std::string& path, std::string_view bytes,
                          const RenameAttempts& attempts);

// Writes a file's whole content through the open file, in as many pieces as it likes.
using ContentWriter = std::function<Result<void>(AppendFile& file)>;
// As replace_file, with the content written by `write`, so that a long text is never held whole.
Result<void> replace_file_with(FileSystem& files, const std::string& path,
                               const ContentWriter& write);

}  // namespace qz::platform
