/*
 * Makes a release the served one in three moves: record, switch, flush. Only a failed switch is
 * returned as an error; the other two failures become warnings.
 */
#include "publish/switch_release.h"

#include "platform/clock.h"
#include "publish/served_until.h"

namespace qz::publish {

Result<void> switch_release(const Area& area, unsigned number, const StepHook& at_step,
                            std::vector<std::string>& warnings) {
  // Without the record the release served until now only stays longer (prune.h).
  if (auto recorded = record_switch_away(area, number, platform::unix_seconds_now());
      !recorded.has_value()) {
    warnings.push_back(recorded.error().text + "; releases are kept until it can be written");
  }
  // The record is tried before this step, while the release being left is still the served one.
  auto switched = run_step(at_step, Step::Switch, [&] { return area.switch_to(number); });
  if (!switched.has_value()) return switched;
  auto flushed = run_step(at_step, Step::FlushArea, [&] { return area.flush(); });
  // The switch has already taken effect here, so an error would wrongly tell the caller that the
  // old release is still served.
  if (!flushed.has_value()) {
    warnings.push_back("release " + std::to_string(number) + " is served, but the flush of " +
                       area.root() + " failed (" + flushed.error().text +
                       "): after a crash of the machine the area may serve the release before "
                       "it again");
  }
  return ok();
}

}  // namespace qz::publish
