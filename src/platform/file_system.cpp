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
  using DiskFile::DiskFile;
  Result<void> write(std::string_view bytes) override { return file_.write(bytes); }
  Result<void> start_writeback(std::uint64_t offset, std::uint64_t length) override {
    return file_.start_writeback(offset, length);
  }
};

class DiskOverwriteFile final : public DiskFile<OverwriteFile> {
 public:
  using DiskFile::DiskFile;
  Result<void> write_at(std::uint64_t offset, std::string_view bytes) override {
    return file_.write_at(offset, bytes);
  }
};

Result<std::unique_ptr<AppendFile>> disk_file(Result<File> file) {
  if (!file.has_value()) return file.error();
  return std::unique_ptr<AppendFile>(new DiskAppendFile(std::move(*file)));
}

}  // namespace

Result<Metadata> Disk::metadata(const std::string& path) {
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
  return disk_file(File::open_append(path));
}

Result<std::unique_ptr<AppendFile>> Disk::open_write(const std::string& path) {
  return disk_file(File::open_write(path));
}

Result<std::unique_ptr<OverwriteFile>> Disk::open_overwrite(const std::string& path) {
  auto file = File::open_overwrite(path);
  if (!file.has_value()) return file.error();
  return std::unique_ptr<OverwriteFile>(new DiskOverwriteFile(std::move(*file)));
}

Result<void> Disk::clear_read_only(const std::string& path) {
  return platform::clear_read_only(path);
}

Result<void> replace_file(FileSystem& files, const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".new";
  auto written = [&]() -> Result<void> {
    auto file = files.open_write(temporary);
    if (!file.has_value()) return file.error();
    auto done = (*file)->write(bytes);
    if (done.has_value()) done = (*file)->sync();
    return done;  // closed here, before the rename
  }();
  if (written.has_value()) written = files.rename_replace(temporary, path);
  if (!written.has_value()) ignore_failure(files.remove_file(temporary));
  return written;
}

}  // namespace qz::platform
