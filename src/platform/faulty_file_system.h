// For unit tests: the disk (files in a test folder), with faults injected on demand. Each fault
// names an operation and a path and acts on the next calls that match; the failing call does
// nothing on the disk, except a write cut part-way, which lands its first bytes first.
#pragma once
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/syserror.h"

namespace qz::platform {

class FaultyFileSystem final : public FileSystem {
 public:
  enum class Op {
    Metadata,
    CreateDirectories,
    Remove,
    Rename,
    MakeRunnable,
    OpenRead,
    OpenAppend,
    Write,
    Cut,
    Sync
  };
  static constexpr int ALWAYS = -1;

  struct Fault {
    Op op;
    std::string path;  // the operation's path (a rename's source); empty: any path
    Error error;
    int times = 1;                     // how many matching calls fail; ALWAYS: every one
    std::optional<std::size_t> lands;  // a write: how many of its bytes land before the error
  };

  // Every call, as "op path" (a rename as "rename from -> to"), in order.
  std::vector<std::string> calls;

  void fail(Op op, std::string path, Error error, int times = 1) {
    faults_.push_back({op, std::move(path), std::move(error), times, std::nullopt});
  }
  // The next write to path lands only its first `lands` bytes, then fails with error.
  void cut_write(std::string path, std::size_t lands, Error error) {
    faults_.push_back({Op::Write, std::move(path), std::move(error), 1, lands});
  }

  Result<Metadata> metadata(const std::string& path) override {
    if (auto fault = take(Op::Metadata, path, "metadata " + path)) return fault->error;
    return disk_.metadata(path);
  }
  Result<void> create_directories(const std::string& path) override {
    if (auto fault = take(Op::CreateDirectories, path, "create_directories " + path)) {
      return fault->error;
    }
    return disk_.create_directories(path);
  }
  Result<void> remove_file(const std::string& path) override {
    if (auto fault = take(Op::Remove, path, "remove " + path)) return fault->error;
    return disk_.remove_file(path);
  }
  Result<void> rename_replace(const std::string& from, const std::string& to) override {
    if (auto fault = take(Op::Rename, from, "rename " + from + " -> " + to)) return fault->error;
    return disk_.rename_replace(from, to);
  }
  Result<void> make_runnable(const std::string& path) override {
    if (auto fault = take(Op::MakeRunnable, path, "make_runnable " + path)) return fault->error;
    return disk_.make_runnable(path);
  }
  Result<File> open_read(const std::string& path) override {
    if (auto fault = take(Op::OpenRead, path, "open_read " + path)) return fault->error;
    return disk_.open_read(path);
  }
  Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) override {
    if (auto fault = take(Op::OpenAppend, path, "open_append " + path)) return fault->error;
    auto file = disk_.open_append(path);
    if (!file.has_value()) return file.error();
    return std::unique_ptr<AppendFile>(new Faulty(*this, path, std::move(*file)));
  }

 private:
  class Faulty final : public AppendFile {
   public:
    Faulty(FaultyFileSystem& owner, std::string path, std::unique_ptr<AppendFile> file)
        : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}
    Result<void> write(std::string_view bytes) override {
      auto fault = owner_.take(Op::Write, path_, "write " + path_);
      if (!fault) return file_->write(bytes);
      if (fault->lands) {
        auto landed = file_->write(bytes.substr(0, std::min(*fault->lands, bytes.size())));
        if (!landed.has_value()) return landed;
      }
      return fault->error;
    }
    Result<void> cut_to(std::uint64_t size) override {
      if (auto fault = owner_.take(Op::Cut, path_, "cut " + path_)) return fault->error;
      return file_->cut_to(size);
    }
    Result<void> sync() override {
      if (auto fault = owner_.take(Op::Sync, path_, "sync " + path_)) return fault->error;
      return file_->sync();
    }

   private:
    FaultyFileSystem& owner_;
    std::string path_;
    std::unique_ptr<AppendFile> file_;
  };

  // Logs the call and uses up the first fault that matches it, if any.
  std::optional<Fault> take(Op op, const std::string& path, std::string call) {
    calls.push_back(std::move(call));
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->op != op || !(it->path.empty() || it->path == path)) continue;
      Fault fault = *it;
      if (it->times != ALWAYS && --it->times == 0) faults_.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  Disk disk_;
  std::deque<Fault> faults_;
};

}  // namespace qz::platform
