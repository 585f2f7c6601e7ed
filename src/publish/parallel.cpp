/*
 * Threads draw indexes from one shared counter, so a slow item holds up only the thread that has
 * it. The calling thread works too, and the failure is read after the helpers have ended.
 */
#include "publish/parallel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qz::publish {

Result<void> for_each_parallel(std::size_t count,
                               const std::function<Result<void>(std::size_t)>& work,
                               std::size_t threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex guard;
  std::optional<std::pair<std::size_t, Error>> first_failure;
  const auto run = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count || failed.load()) return;
      auto done = work(i);
      if (done.has_value()) continue;
      // Set before the lock is taken, so that other threads stop drawing work at once.
      failed.store(true);
      const std::lock_guard lock(guard);
      if (!first_failure || i < first_failure->first) first_failure.emplace(i, done.error());
    }
  };
  if (threads == 0) threads = std::thread::hardware_concurrency();
  // At least one even when the core count is unknown (0); 8 threads for 3 items become 3, two of
  // them helpers.
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
  helpers.clear();  // joins
  if (first_failure) return first_failure->second;
  return ok();
}

}  // namespace qz::publish
