/*
 * Flushes the given files and then the folders through one shared parallel loop. The folders wait
 * until every file flush has succeeded; a failed file ends the call before any folder is flushed.
 */
#include "publish/flush.h"

#include "platform/durability.h"
#include "platform/fs.h"
#include "publish/parallel.h"

namespace qz::publish {
namespace {

// Flushes run on this many threads: each waits for the disk.
constexpr std::size_t FLUSH_THREADS = 16;

// Through a writing handle, which Windows' flush needs; appending changes nothing.
Result<void> flush_file(const std::string& path) {
  auto file = platform::File::open_append(path);
  return file.has_value() ? file->sync() : Result<void>(file.error());
}

Result<void> flush_each(const std::vector<std::string>& paths,
                        const std::function<Result<void>(const std::string&)>& flush,
                        const std::function<Result<void>()>& before_each) {
  return for_each_parallel(
      paths.size(),
      [&](std::size_t k) -> Result<void> {
        // An empty `before_each` is skipped; a given one runs on the flushing threads, so it must
        // bear calls at the same time. Its failure stops this path's flush and is reported with
        // the path, like a failed flush.
        auto done = before_each ? before_each() : ok();
        if (done.has_value()) done = flush(paths[k]);
        if (!done.has_value()) return wrap("can't flush " + paths[k] + ": ", done.error());
        return ok();
      },
      FLUSH_THREADS);
}

}  // namespace

Result<void> flush_files_then_folders(const std::vector<std::string>& files,
                                      const std::vector<std::string>& folders,
                                      const std::function<Result<void>()>& before_each) {
  auto flushed = flush_each(files, flush_file, before_each);
  if (!flushed.has_value()) return flushed;
  return flush_each(folders, platform::sync_folder, before_each);
}

}  // namespace qz::publish
