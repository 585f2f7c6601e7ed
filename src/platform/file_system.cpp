/*
 * Passes the calls of Disk on to fs.h and File, and builds the replacement of a whole file on the
 * FileSystem interface alone, so that it runs the same on any implementation. Files opened for
 * writing are handed out as heap objects that own their File. The public replacement functions end
 * in one routine, which writes a temporary file, syncs it, closes it and renames it, in that
 * order.
 */
#include "platform/file_system.h"

namespace qz::platform {
namespace {

// The operations that every file open for writing has, on a File.
template <class Interface>
class DiskFile : public Interface {
 public:
  explicit DiskFile(File file) : file_(std::move(file)) {}
  Result<void> cut_to(std::uint64_t size) override { return file_.cut_to(size); }
  Result<std::uint64_t> size() override { return file_.size(); }
  Result<void> sync() override { return file_.sync(); }

 protected:
  File file_;
};

class DiskAppendFile final : public DiskFile<AppendFile> {
 public:
  DiskAppendFile(File file, std::string path) : DiskFile(std::move(file)), path_(std::move(path)) {}
  Result<void> write(std::string_view bytes) override { return file_.write(bytes); }
  Result<void> start_writeback(std::uint64_t offset, std::uint64_t length) override {
    return file_.start_writeback(offset, length);
  }
  Result<void> rename_replace(const std::string& to) override {
    auto renamed = file_.rename_to(path_, to);
    // The name changes only on success: after a failed rename from a.new to a, a retry must still
    // start from a.new.
    if (renamed.has_value()) path_ = to;
    return renamed;
  }

 private:
  std::string path_;  // the file's name now
};

Result<std::unique_ptr<AppendFile>> disk_file(Result<File> file, const std::string& path) {
  if (!file.has_value()) return file.error();
  return std::unique_ptr<AppendFile>(new DiskAppendFile(std::move(*file), path));
}

}  // namespace

Result<Metadata> Disk::metadata(const std::string& path) {
  // Without the qualifier the name would find this member, which would then call itself without
  // end.
  return platform::metadata(path);
}

Result<void> Disk::create_directories(const std::string& path) {
  return platform::create_directories(path);
}

Result<void> Disk::remove_file(const std::string& path) {
  return platform::remove_file(path);
}

Result<void> Disk::rename_replace(const std::string& from, const std::string& to) {
  return platform::rename_replace(from, to);
}

Result<void> Disk::make_runnable(const std::string& path) {
  return platform::make_runnable(path);
}

Result<File> Disk::open_read(const std::string& path) {
  return File::open_read(path);
}

Result<std::unique_ptr<AppendFile>> Disk::open_append(const std::string& path) {
  return disk_file(File::open_append(path), path);
}

Result<std::unique_ptr<AppendFile>> Disk::open_write(const std::string& path) {
  return disk_file(File::open_write(path), path);
}

Result<void> Disk::clear_read_only(const std::string& path) {
  return platform::clear_read_only(path);
}

namespace {

Result<void> replace_file_through(FileSystem& files, const std::string& path,
                                  const ContentWriter& write, const RenameAttempts& attempts) {
  // Beside the target, so the rename stays within one folder: conf is written as conf.new. A
  // leftover of that name is truncated by open_write.
  const std::string temporary = path + ".new";
  // The lambda gives the open file its own scope. A failed write skips the sync, and any error
  // skips the rename.
  auto written = [&]() -> Result<void> {
    auto file = files.open_write(temporary);
    if (!file.has_value()) return file.error();
    auto done = write(**file);
    if (done.has_value()) done = (*file)->sync();
    return done;  // closed here, before the rename
  }();
  if (written.has_value()) {
    written = attempts([&] { return files.rename_replace(temporary, path); });
  }
  // Runs after a failed open too, when there may be nothing to delete; its own result is dropped
  // so that the caller gets the first failure.
  if (!written.has_value()) ignore_failure(files.remove_file(temporary));
  return written;
}

Result<void> rename_once(const std::function<Result<void>()>& rename) {
  return rename();
}

}  // namespace

Result<void> replace_file(FileSystem& files, const std::string& path, std::string_view bytes) {
  return replace_file(files, path, bytes, rename_once);
}

Result<void> replace_file(FileSystem& files, const std::string& path, std::string_view bytes,
                          const RenameAttempts& attempts) {
  // Only the view is captured; the bytes must live until this call returns.
  return replace_file_through(
      files, path, [bytes](AppendFile& file) { return file.write(bytes); }, attempts);
}

Result<void> replace_file_with(FileSystem& files, const std::string& path,
                               const ContentWriter& write) {
  return replace_file_through(files, path, write, rename_once);
}

}  // namespace qz::platform
