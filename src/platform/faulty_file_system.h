// For unit tests: the disk (files in a test folder), with faults injected on demand. Each fault
// names an operation and a path and acts on the next calls that match; the failing call does
// nothing on the disk, except a write cut part-way, which lands its first bytes first. A stop
// stands for the process being killed: every call after it fails and changes nothing. A power cut
// is a stop that also takes from each file written through the double what was not flushed, as a
// disk may after the power goes: names made, changed and deleted stay as they are (file systems
// journal them in order), while the bytes written to a file since its last flush are all kept,
// all lost, or kept for only some of its 4 KiB pages (the rest holds what was flushed before, or
// zeros past its end).
#pragma once
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    OpenWrite,
    Write,
    Cut,
    Sync,
    ClearReadOnly
  };
  static constexpr int ALWAYS = -1;

  struct Fault {
    Op op;
    std::string path;  // the operation's path (a rename's source); empty: any path
    Error error;
    int times = 1;                     // how many matching calls fail; ALWAYS: every one
    std::optional<std::size_t> lands;  // a write: how many of its bytes land before the error
    int skip = 0;                      // how many matching calls pass before the first failure
  };

  // Every call, as "op path" (a rename as "rename from -> to"), in order.
  std::vector<std::string> calls;

  // Files that carry Windows' read-only mark (which Wine does not enforce on a replace): a delete
  // of one, or a rename onto one, is refused with access denied until clear_read_only. A rename
  // takes the mark along.
  std::set<std::string> read_only;

  void fail(Op op, std::string path, Error error, int times = 1, int skip = 0) {
    faults_.push_back({op, std::move(path), std::move(error), times, std::nullopt, skip});
  }
  // The next write to path lands only its first `lands` bytes, then fails with error.
  void cut_write(std::string path, std::size_t lands, Error error) {
    faults_.push_back({Op::Write, std::move(path), std::move(error), 1, lands, 0});
  }
  // The process stops right after the next call that matches has done its work.
  void stop_after(Op op, std::string path) { stop_ = Stop{op, std::move(path)}; }
  bool stopped() const { return stopped_; }
  // The most files open for writing at once so far.
  std::size_t most_open() const { return most_open_; }

  // What becomes of the bytes written to a file since its last flush when the power goes.
  enum class Unflushed { Kept, Lost, EvenPagesKept, OddPagesKept };
  static constexpr std::size_t PAGE = 4096;
  // The power goes just before the call numbered `call` (the first is 0), which then fails.
  void cut_power_before(std::size_t call, Unflushed unflushed) {
    power_cut_ = PowerCut{call, unflushed};
  }
  // The power goes now (when it has not gone yet).
  void cut_power(Unflushed unflushed) {
    if (stopped_) return;
    stopped_ = true;
    for (const auto& [path, flushed] : flushed_) {
      auto now = platform::read_file(path);
      if (now.has_value())
        ignore_failure(platform::write_file(path, after_cut(*now, flushed, unflushed)));
    }
  }
  // What a file holds after the power cut, from what it held and what was last flushed.
  static std::string after_cut(const std::string& now, const std::string& flushed,
                               Unflushed unflushed) {
    if (unflushed == Unflushed::Kept) return now;
    if (unflushed == Unflushed::Lost) return flushed;
    std::string bytes(now.size(), '\0');
    for (std::size_t at = 0; at < now.size(); at += PAGE) {
      const std::size_t length = std::min(PAGE, now.size() - at);
      const bool kept = (at / PAGE % 2 == 0) == (unflushed == Unflushed::EvenPagesKept);
      const std::string& from = kept ? now : flushed;
      if (at < from.size()) from.copy(bytes.data() + at, std::min(length, from.size() - at), at);
    }
    return bytes;
  }

  Result<Metadata> metadata(const std::string& path) override {
    return act(Op::Metadata, path, "metadata " + path, [&] { return disk_.metadata(path); });
  }
  Result<void> create_directories(const std::string& path) override {
    return act(Op::CreateDirectories, path, "create_directories " + path,
               [&] { return disk_.create_directories(path); });
  }
  Result<void> remove_file(const std::string& path) override {
    return act(Op::Remove, path, "remove " + path, [&]() -> Result<void> {
      if (read_only.contains(path)) return access_denied();
      auto removed = disk_.remove_file(path);
      if (removed.has_value()) flushed_.erase(path);
      return removed;
    });
  }
  Result<void> rename_replace(const std::string& from, const std::string& to) override {
    return rename(from, to, [&] { return disk_.rename_replace(from, to); });
  }
  Result<void> make_runnable(const std::string& path) override {
    return act(Op::MakeRunnable, path, "make_runnable " + path,
               [&] { return disk_.make_runnable(path); });
  }
  Result<File> open_read(const std::string& path) override {
    return act(Op::OpenRead, path, "open_read " + path, [&] { return disk_.open_read(path); });
  }
  Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) override {
    return act(Op::OpenAppend, path, "open_append " + path,
               [&] { return faulty_append(path, disk_.open_append(path)); });
  }
  Result<std::unique_ptr<AppendFile>> open_write(const std::string& path) override {
    return act(Op::OpenWrite, path, "open_write " + path,
               [&] { return faulty_append(path, disk_.open_write(path)); });
  }
  Result<void> clear_read_only(const std::string& path) override {
    return act(Op::ClearReadOnly, path, "clear_read_only " + path, [&] {
      read_only.erase(path);
      return disk_.clear_read_only(path);
    });
  }

 private:
  struct Stop {
    Op op;
    std::string path;
  };
  struct PowerCut {
    std::size_t call;
    Unflushed unflushed;
  };

  // The operations of every file open for writing, with their faults.
  template <class Interface>
  class Faulty : public Interface {
   public:
    Faulty(FaultyFileSystem& owner, std::string path, std::unique_ptr<Interface> file)
        : owner_(owner), path_(std::move(path)), file_(std::move(file)) {
      owner_.most_open_ = std::max(owner_.most_open_, ++owner_.open_);
    }
    ~Faulty() override { --owner_.open_; }
    Result<void> cut_to(std::uint64_t size) override {
      return owner_.act(Op::Cut, path_, "cut " + path_, [&] { return file_->cut_to(size); });
    }
    Result<std::uint64_t> size() override { return file_->size(); }
    Result<void> sync() override {
      return owner_.act(Op::Sync, path_, "sync " + path_, [&]() -> Result<void> {
        auto synced = file_->sync();
        if (synced.has_value()) owner_.flushed(path_);
        return synced;
      });
    }

   protected:
    // A write: bytes land as the first fault that matches says.
    template <class Write>
    Result<void> write(std::string call, std::string_view bytes, Write write) {
      auto fault = owner_.take(Op::Write, path_, std::move(call));
      if (!fault) {
        auto written = write(bytes);
        owner_.after(Op::Write, path_);
        return written;
      }
      if (fault->lands) {
        auto landed = write(bytes.substr(0, std::min(*fault->lands, bytes.size())));
        if (!landed.has_value()) return landed;
      }
      return fault->error;
    }

    FaultyFileSystem& owner_;
    std::string path_;
    std::unique_ptr<Interface> file_;
  };

  class FaultyAppend final : public Faulty<AppendFile> {
   public:
    using Faulty::Faulty;
    Result<void> write(std::string_view bytes) override {
      return Faulty::write("write " + path_, bytes,
                           [this](std::string_view b) { return file_->write(b); });
    }
    Result<void> start_writeback(std::uint64_t offset, std::uint64_t length) override {
      return file_->start_writeback(offset, length);
    }
    Result<void> rename_replace(const std::string& to) override {
      auto renamed = owner_.rename(path_, to, [&] { return file_->rename_replace(to); });
      if (renamed.has_value()) path_ = to;
      return renamed;
    }
  };

  // Opened files are followed from here on; what they held when opened counts as flushed.
  Result<std::unique_ptr<AppendFile>> faulty_append(const std::string& path,
                                                    Result<std::unique_ptr<AppendFile>> file) {
    if (!file.has_value()) return file.error();
    if (!flushed_.contains(path)) {
      auto held = platform::read_file(path);
      flushed_[path] = held.has_value() ? *held : std::string();
    }
    return std::unique_ptr<AppendFile>(new FaultyAppend(*this, path, std::move(*file)));
  }

  void flushed(const std::string& path) {
    auto now = platform::read_file(path);
    if (now.has_value()) flushed_[path] = *now;
  }

  // A rename by name or through an open file: the read-only mark and what was flushed go along.
  template <class Rename>
  Result<void> rename(const std::string& from, const std::string& to, Rename rename) {
    return act(Op::Rename, from, "rename " + from + " -> " + to, [&]() -> Result<void> {
      if (read_only.contains(to)) return access_denied();
      auto renamed = rename();
      if (!renamed.has_value()) return renamed;
      if (read_only.erase(from) != 0) read_only.insert(to);
      flushed_.erase(to);
      if (auto node = flushed_.extract(from)) {
        node.key() = to;
        flushed_.insert(std::move(node));
      }
      return renamed;
    });
  }

  static bool matches(const std::string& wanted, const std::string& path) {
    return wanted.empty() || wanted == path;
  }

  // What Windows says to a delete or replace of a read-only file; it counts as held, as any access
  // denied does.
  static Error access_denied() {
    Error error{"Access is denied. (os error 5)"};
    error.file_held = true;
    return error;
  }

  // Logs the call and uses up the first fault that matches it, if any; after a stop, every call
  // fails.
  std::optional<Fault> take(Op op, const std::string& path, std::string call) {
    if (power_cut_ && calls.size() == power_cut_->call) cut_power(power_cut_->unflushed);
    calls.push_back(std::move(call));
    if (stopped_) return Fault{op, path, Error{"the process was stopped"}, 1, std::nullopt, 0};
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->op != op || !matches(it->path, path)) continue;
      if (it->skip > 0) {
        --it->skip;
        return std::nullopt;
      }
      Fault fault = *it;
      if (it->times != ALWAYS && --it->times == 0) faults_.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  // Called once a call has done its work.
  void after(Op op, const std::string& path) {
    if (stop_ && stop_->op == op && matches(stop_->path, path)) {
      stopped_ = true;
      stop_.reset();
    }
  }

  // One call: failed by a fault, or done on the disk.
  template <class Do>
  auto act(Op op, const std::string& path, std::string call, Do work) -> decltype(work()) {
    if (auto fault = take(op, path, std::move(call))) return fault->error;
    auto result = work();
    after(op, path);
    return result;
  }

  Disk disk_;
  std::deque<Fault> faults_;
  std::optional<Stop> stop_;
  std::optional<PowerCut> power_cut_;
  bool stopped_ = false;
  std::size_t open_ = 0;
  std::size_t most_open_ = 0;
  // Each file opened for writing, by its name now: the bytes it held at its last flush.
  std::map<std::string, std::string> flushed_;
};

}  // namespace qz::platform
