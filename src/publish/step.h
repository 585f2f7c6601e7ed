// The steps of a publish (and of a switch to a kept release) that change the disk, and the hook
// that tests stop or fail them with.
#pragma once
#include <functional>

#include "base/result.h"

namespace qz::publish {

// In the order they come (those of each file and folder many times, Copy on several threads at
// once).
enum class Step {
  TakeSerial,
  MakeFolder,
  Link,
  Copy,
  WriteList,
  Flush,
  SaveKnownSources,
  MoveRelease,
  Switch,
  FlushArea,
  Prune
};
// Called before each step; an error fails that step with it. Tests stop a publish at a chosen
// step this way, or make one fail.
using StepHook = std::function<Result<void>(Step)>;

// Runs one step, unless the hook fails it.
Result<void> run_step(const StepHook& at_step, Step step, const std::function<Result<void>()>& act);

}  // namespace qz::publish
