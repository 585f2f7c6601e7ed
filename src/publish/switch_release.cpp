#include "publish/switch_release.h"

namespace qz::publish {

Result<void> switch_release(const Area& area, unsigned number, const StepHook& at_step,
                            std::vector<std::string>& warnings) {
  auto switched = run_step(at_step, Step::Switch, [&] { return area.switch_to(number); });
  if (!switched.has_value()) return switched;
  auto flushed = run_step(at_step, Step::FlushArea, [&] { return area.flush(); });
  if (!flushed.has_value()) {
    warnings.push_back("release " + std::to_string(number) + " is served, but the flush of " +
                       area.root() + " failed (" + flushed.error().text +
                       "): after a crash of the machine the area may serve the release before "
                       "it again");
  }
  return ok();
}

}  // namespace qz::publish
