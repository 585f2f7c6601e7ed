/*
 * Picks the number for a new release and later moves the finished folder from incoming/ into
 * releases/.
 */
#include "publish/new_release.h"

#include <algorithm>

#include "platform/durability.h"
#include "platform/fs.h"
#include "platform/tree.h"
#include "publish/shared_files.h"

namespace qz::publish {

Result<unsigned> next_release_number(const Area& area, std::optional<unsigned> served) {
  if (auto cleared = platform::remove_tree(area.incoming()); !cleared.has_value()) {
    return wrap("can't remove " + area.incoming() + ": ", cleared.error());
  }
  auto numbers = area.release_numbers();
  if (!numbers.has_value()) return numbers.error();
  // Relies on release_numbers() being in ascending order. Kept 3 and 5 with 7 served give 8; with
  // none at all the first is 1.
  return std::max(numbers->empty() ? 0 : numbers->back(), served.value_or(0)) + 1;
}

Result<void> move_release(const NewRelease& release, const StepHook& at_step) {
  const Area& area = release.area;
  const std::string target = area.release(release.number);
  auto moved = run_step(at_step, Step::MoveRelease, [&] {
    // Each step runs only if the one before succeeded; the folder is synced last so that the
    // rename itself reaches the disk.
    auto done = make_shared_folder(area.releases());
    if (done.has_value()) done = platform::rename_replace(release.folder, target);
    if (done.has_value()) done = platform::sync_folder(area.releases());
    return done;
  });
  if (!moved.has_value()) return wrap("can't make " + target + ": ", moved.error());
  return ok();
}

}  // namespace qz::publish
