// Puts what qz-publish wrote on the disk, and nothing else: its own files, then the folders that
// name them. Other programs' writes are not waited for.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace qz::publish {

// Files flushed on threads of its own while the program goes on writing later ones, so that the
// disk works on the first files' flushes during the copy instead of after it. Many flushes wait at
// once: each waits for the disk, and a file system joins flushes that wait together. At most
// kWaiting files wait for a thread, each held open by the handle that wrote it.
class FlushQueue {
 public:
  static constexpr std::size_t kThreads = 16;
  static constexpr std::size_t kWaiting = 64;

  // `before_each` runs before each flush, on the flushing thread, and may fail it.
  explicit FlushQueue(std::function<Result<void>()> before_each = {});
  // Files still waiting are closed without a flush.
  ~FlushQueue();
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;

  // Takes a file open for writing (a flush on Windows needs write access), named `path` in
  // errors, and flushes and closes it later. Waits while kWaiting files wait already. Error: a
  // flush that failed before (the file is closed unflushed: the caller stops).
  Result<void> add(std::string path, platform::File file);
  // Waits until every file taken is flushed and closed. Error: the first flush that failed,
  // "can't flush " + its path + ": " + the system's text.
  Result<void> finish();

 private:
  void flush_waiting_files();
  // Closed on return, before its flush counts as done.
  Result<void> flush_and_close(platform::File file) const;

  std::function<Result<void>()> before_each_;
  std::mutex guard_;
  std::condition_variable taken_;     // a file left the queue, or a flush failed
  std::condition_variable arrived_;   // a file joined the queue, or the queue closes
  std::condition_variable finished_;  // a flush ended
  std::deque<std::pair<std::string, platform::File>> waiting_;
  std::size_t flushing_ = 0;
  bool closing_ = false;
  std::optional<Error> failure_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// Flushes the files (each opened for writing again), then the folders, many at once.
// `before_each` runs before each flush and may fail it. Error: the first failure, naming the file
// or folder.
Result<void> flush_files_then_folders(const std::vector<std::string>& files,
                                      const std::vector<std::string>& folders,
                                      const std::function<Result<void>()>& before_each = {});

}  // namespace qz::publish
