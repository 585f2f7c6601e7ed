/*
 * Takes the releases in the order the area lists them, leaves the last `keep` alone and checks
 * each earlier one against the recorded end of its serving. What is kept or fails becomes a line
 * of text, not an error, so a switch already made still counts as done.
 */
#include "publish/prune.h"

#include "base/utc_time.h"
#include "platform/clock.h"
#include "platform/tree.h"
#include "publish/served_until.h"

namespace qz::publish {
namespace {

// Without `until` no time can be promised. With a grace of 60 and an end at 100, the grace is over
// at 160 and the line names 180, the next whole minute.
std::string kept_line(const Area& area, unsigned number, unsigned keep,
                      std::optional<std::uint64_t> until) {
  std::string line =
      "release " + std::to_string(number) + " is kept beyond --keep " + std::to_string(keep) + ": ";
  if (!until) {
    return line + "when it stopped being served is not recorded in " + area.root() +
           "/served-until; remove it by hand once no edge can serve it";
  }
  // The next whole minute from the end of the grace: the first run that may remove it.
  const std::uint64_t free_from = (*until + SERVED_GRACE_SECONDS + 59) / 60 * 60;
  return line + "it stopped being served less than " + std::to_string(SERVED_GRACE_SECONDS) +
         " seconds ago and an edge may still serve it; a publish, --serve or --resign from " +
         utc_minute(free_from) + " on removes it";
}

}  // namespace

std::vector<std::string> prune_releases(const Area& area, unsigned keep, unsigned served,
                                        std::uint64_t now) {
  std::vector<std::string> lines;
  auto numbers = area.release_numbers();
  if (!numbers.has_value()) return {numbers.error().text};
  const ServedUntil served_until = read_served_until(area);
  // Compared first because the unsigned subtraction would wrap when fewer than `keep` exist. Six
  // releases with `keep` 2 give 4 candidates.
  const std::size_t old = numbers->size() > keep ? numbers->size() - keep : 0;
  for (std::size_t i = 0; i < old; ++i) {
    const unsigned number = (*numbers)[i];
    if (number == served) continue;
    const auto until = served_until.find(number);
    // The missing record is tested first, as end() must not be dereferenced. At exactly the end of
    // the grace the release goes.
    if (until == served_until.end() || now < until->second + SERVED_GRACE_SECONDS) {
      lines.push_back(
          kept_line(area, number, keep,
                    until == served_until.end() ? std::nullopt : std::optional(until->second)));
      continue;
    }
    // A failed removal is noted and the loop goes on to the next release.
    if (auto removed = platform::remove_tree(area.release(number)); !removed.has_value()) {
      lines.push_back("can't remove the old release " + area.release(number) + ": " +
                      removed.error().text);
    }
  }
  return lines;
}

void prune_after_switch(const Area& area, unsigned keep, unsigned served, const StepHook& at_step,
                        std::vector<std::string>& warnings) {
  auto pruned = run_step(at_step, Step::Prune, [&] {
    for (std::string& line : prune_releases(area, keep, served, platform::unix_seconds_now())) {
      warnings.push_back(std::move(line));
    }
    return ok();
  });
  if (!pruned.has_value()) warnings.push_back(pruned.error().text);
}

}  // namespace qz::publish
