#include "publish/release_fill.h"

#include <algorithm>
#include <set>

#include "format/file_area.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "publish/copy_hashing.h"
#include "publish/flush.h"
#include "publish/parallel.h"
#include "publish/parent_folders.h"
#include "publish/shared_files.h"

namespace qz::publish {
namespace {

// Every folder that the paths need, parents before children.
std::set<std::string> folders_of(const std::vector<Source>& files, bool hd_marker) {
  std::set<std::string> folders;
  for (const Source& source : files) add_parent_folders(source.path, folders);
  if (hd_marker) add_parent_folders(HD_MARKER, folders);
  return folders;
}

class Filler {
 public:
  Filler(const NewRelease& release, Sources& sources, ReleasePlan& plan, const StepHook& at_step)
      : release_(release),
        served_folder_(release.served ? release.area.release(*release.served) : ""),
        sources_(sources),
        plan_(plan),
        at_step_(at_step) {}

  Result<Filled> fill() {
    if (auto made = make_folders(); !made.has_value()) return made.error();
    link_planned();
    const auto& to_copy = plan_.to_copy;
    auto copied = for_each_parallel(to_copy.size(),
                                    [this, &to_copy](std::size_t k) { return copy(to_copy[k]); });
    if (!copied.has_value()) return copied.error();
    if (auto flushed = flush_copies(); !flushed.has_value()) return flushed.error();
    filled_.copied = plan_.to_copy.size();
    filled_.linked = plan_.to_link.size();
    return std::move(filled_);
  }

 private:
  Result<void> step(Step step) const { return at_step_ ? at_step_(step) : ok(); }
  std::string target(const Source& source) const {
    return platform::join(release_.folder, source.path);
  }

  Result<void> make_folders() {
    filled_.folders = {release_.area.incoming(), release_.folder};
    for (const std::string& relative :
         folders_of(sources_.files, sources_.made_marker.has_value())) {
      filled_.folders.push_back(platform::join(release_.folder, relative));
    }
    for (const std::string& folder : filled_.folders) {
      auto made = step(Step::MakeFolder);
      if (made.has_value()) made = make_shared_folder(folder);
      if (!made.has_value()) return made;
    }
    return ok();
  }

  // Links the files that the plan found to be the same bytes as the served release's copies, on
  // this thread: two threads adding names to one folder wait on its lock in turn. A file whose link
  // fails is copied.
  void link_planned() {
    std::vector<std::size_t> linked;
    linked.reserve(plan_.to_link.size());
    for (const std::size_t i : plan_.to_link) {
      const Source& source = sources_.files[i];
      const bool done =
          step(Step::Link).has_value() &&
          platform::make_hard_link(platform::join(served_folder_, source.path), target(source))
              .has_value();
      (done ? linked : plan_.to_copy).push_back(i);
    }
    plan_.to_link = std::move(linked);
    std::sort(plan_.to_copy.begin(), plan_.to_copy.end());
  }

  Result<void> copy(std::size_t i) {
    Source& source = sources_.files[i];
    if (auto stopped = step(Step::Copy); !stopped.has_value()) return stopped;
    const SourcePlace place = place_of(sources_, source);
    auto copied = copy_hashing(place.folder, place.relative, source.found, target(source));
    if (!copied.has_value()) return copied.error();
    plan_.entries[i] = {source.path, copied->size, std::move(copied->sha256)};
    // What is known of the file from now on is what it was while it was read.
    source.found = copied->stamp;
    return ok();
  }

  // Puts the copied files on the disk, after all the copies: flushes between the copies were
  // measured slower (on a machine of 2 cores each flush's wait and wake-up takes time from them).
  Result<void> flush_copies() const {
    std::vector<std::string> files;
    files.reserve(plan_.to_copy.size());
    for (const std::size_t i : plan_.to_copy) files.push_back(target(sources_.files[i]));
    return flush_files_then_folders(files, {}, [this] { return step(Step::Flush); });
  }

  const NewRelease& release_;
  const std::string served_folder_;  // the release that unchanged files are linked from
  Sources& sources_;
  ReleasePlan& plan_;
  const StepHook& at_step_;
  Filled filled_;
};

}  // namespace

Result<Filled> fill_release(const NewRelease& release, Sources& sources, ReleasePlan& plan,
                            const StepHook& at_step) {
  return Filler(release, sources, plan, at_step).fill();
}

}  // namespace qz::publish
