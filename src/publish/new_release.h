// Where a publish makes its new release.
#pragma once
#include <optional>
#include <string>

#include "base/result.h"
#include "publish/area.h"
#include "publish/step.h"

namespace qz::publish {

struct NewRelease {
  const Area& area;
  unsigned number = 0;
  std::string folder;              // AREA/incoming/N, where it is made
  std::optional<unsigned> served;  // the release served now, if any
};

// The number a new release takes, after every kept one and the served one, with an empty
// incoming/: what an earlier run left half made there is never used.
Result<unsigned> next_release_number(const Area& area, std::optional<unsigned> served);

// Moves the release, on the disk in incoming/, into releases/ (Step::MoveRelease), and puts the
// move on the disk: whole before anything can point at it.
Result<void> move_release(const NewRelease& release, const StepHook& at_step);

}  // namespace qz::publish
