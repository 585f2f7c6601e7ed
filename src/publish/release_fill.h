// Filling a new release's folder after its plan: the folders made, the unchanged files linked from
// the served release, the others read through their walked folders, hashed and copied on several
// threads, and the copies put on the disk.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/new_release.h"
#include "publish/release_plan.h"
#include "publish/sources.h"
#include "publish/step.h"

namespace qz::publish {

struct Filled {
  std::vector<std::string> folders;  // made for the release, its own among them, parents first
  std::size_t copied = 0;
  std::size_t linked = 0;
};

// Fills the release and completes the plan's entries. A link that fails is copied instead; a
// copied source's stamp becomes the one it had while it was read. Error: what failed, naming the
// file.
Result<Filled> fill_release(const NewRelease& release, Sources& sources, ReleasePlan& plan,
                            const StepHook& at_step);

}  // namespace qz::publish
