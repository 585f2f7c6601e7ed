/*
 * Asks the hook, if one is set, before the action, so a step it fails changes nothing.
 */
#include "publish/step.h"

namespace qz::publish {

Result<void> run_step(const StepHook& at_step, Step step,
                      const std::function<Result<void>()>& act) {
  if (at_step) {
    if (auto stopped = at_step(step); !stopped.has_value()) return stopped;
  }
  return act();
}

}  // namespace qz::publish
