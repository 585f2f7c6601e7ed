// Removing a file area's old releases, and only those that no player or edge may still be
// fetching from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "publish/area.h"
#include "publish/step.h"

namespace qz::publish {

// Removes the releases beyond the newest `keep` (the served one counts among them when it is one
// of the newest), except the served one and any that stopped being served less than
// SERVED_GRACE_SECONDS before `now` (served_until.h), or at a time not recorded: those stay, each
// with a line that says when a later run removes it. Gives those lines and one for each release
// that could not be removed.
std::vector<std::string> prune_releases(const Area& area, unsigned keep, unsigned served,
                                        std::uint64_t now);

// prune_releases at the time now, after a switch to `served`, as Step::Prune: its lines, or the
// step's failure, go to `warnings`.
void prune_after_switch(const Area& area, unsigned keep, unsigned served, const StepHook& at_step,
                        std::vector<std::string>& warnings);

}  // namespace qz::publish
