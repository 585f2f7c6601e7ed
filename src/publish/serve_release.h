// Switching a file area back (or forward) to a kept release: the operators' rollback.
#pragma once
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/area.h"
#include "publish/releases.h"
#include "publish/step.h"

namespace qz::publish {

// A line for each file that a release's lists name and its folder lacks or holds with another
// size; none when the release is whole.
std::vector<std::string> missing_files(const Area& area, const Release& release);

// What a switch to a kept release says: the line that tells what is served now, and what went
// wrong after the switch (a flush of the area folder that failed).
struct Served {
  std::string line;
  std::vector<std::string> warnings = {};
};

// Checks that release N is whole and points the area at it with the publish's own switch
// (switch_release), under the area's lock. A release with signed lists older than the served one
// is refused: launchers that took the served release's lists refuse a list signed before them.
Result<Served> serve_release(const Area& area, unsigned number, const StepHook& at_step = {});

}  // namespace qz::publish
