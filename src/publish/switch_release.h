// The one way a release becomes served, for a publish and for a switch to a kept release alike.
#pragma once
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/area.h"
#include "publish/step.h"

namespace qz::publish {

// Records when the release served until now stops being served (served_until.h), points AREA/files
// at release N in one rename (Step::Switch), then puts the area folder on the
// disk (Step::FlushArea), so that a crash of the machine soon after cannot bring the release
// served before back. A record that cannot be written is a warning: the old releases then stay.
// Error: the switch failed, and the area serves what it served before. A flush that fails after the
// switch is no error, since the release is served: it is added to `warnings`.
Result<void> switch_release(const Area& area, unsigned number, const StepHook& at_step,
                            std::vector<std::string>& warnings);

}  // namespace qz::publish
