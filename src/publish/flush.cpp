#include "publish/flush.h"

#include "platform/durability.h"
#include "publish/parallel.h"

namespace qz::publish {

FlushQueue::FlushQueue(std::function<Result<void>()> before_each)
    : before_each_(std::move(before_each)) {
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads_.emplace_back([this] { flush_waiting_files(); });
  }
}

FlushQueue::~FlushQueue() {
  std::deque<std::pair<std::string, platform::File>> unflushed;
  {
    const std::lock_guard lock(guard_);
    closing_ = true;
    unflushed.swap(waiting_);
  }
  arrived_.notify_all();
  threads_.clear();  // joins
}

Result<void> FlushQueue::add(std::string path, platform::File file) {
  std::unique_lock lock(guard_);
  taken_.wait(lock, [this] { return waiting_.size() < kWaiting || failure_; });
  if (failure_) return *failure_;
  waiting_.emplace_back(std::move(path), std::move(file));
  lock.unlock();
  arrived_.notify_one();
  return ok();
}

Result<void> FlushQueue::finish() {
  std::unique_lock lock(guard_);
  finished_.wait(lock, [this] { return (waiting_.empty() && flushing_ == 0) || failure_; });
  if (failure_) return *failure_;
  return ok();
}

void FlushQueue::flush_waiting_files() {
  std::unique_lock lock(guard_);
  for (;;) {
    arrived_.wait(lock, [this] { return !waiting_.empty() || closing_; });
    if (waiting_.empty()) return;  // closing
    auto [path, file] = std::move(waiting_.front());
    waiting_.pop_front();
    ++flushing_;
    const bool failed_before = failure_.has_value();
    lock.unlock();
    taken_.notify_one();
    const Result<void> flushed = failed_before ? ok() : flush_and_close(std::move(file));
    lock.lock();
    --flushing_;
    if (!flushed.has_value() && !failure_) {
      failure_ = wrap("can't flush " + path + ": ", flushed.error());
      taken_.notify_all();
    }
    finished_.notify_all();
  }
}

Result<void> FlushQueue::flush_and_close(platform::File file) const {
  auto flushed = before_each_ ? before_each_() : ok();
  if (flushed.has_value()) flushed = file.sync();
  return flushed;
}

Result<void> flush_files_then_folders(const std::vector<std::string>& files,
                                      const std::vector<std::string>& folders,
                                      const std::function<Result<void>()>& before_each) {
  {
    FlushQueue queue(before_each);
    for (const std::string& path : files) {
      // Appending changes nothing; Windows' flush needs a writing handle.
      auto file = platform::File::open_append(path);
      if (!file.has_value()) return wrap("can't flush " + path + ": ", file.error());
      if (auto added = queue.add(path, std::move(*file)); !added.has_value()) return added;
    }
    if (auto flushed = queue.finish(); !flushed.has_value()) return flushed;
  }
  return for_each_parallel(
      folders.size(),
      [&](std::size_t k) -> Result<void> {
        auto done = before_each ? before_each() : ok();
        if (done.has_value()) done = platform::sync_folder(folders[k]);
        if (!done.has_value()) return wrap("can't flush " + folders[k] + ": ", done.error());
        return ok();
      },
      FlushQueue::kThreads);
}

}  // namespace qz::publish
