// Switching a file area back (or forward) to a kept release: the operators' rollback.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/list_key.h"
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
// (switch_release), under the area's lock. With a key, release N's lists are first signed again
// under the area's next serial (launchers refuse a serial lower than one they took), valid for
// `valid_for` seconds when given; without one, an area that serves signed lists is refused before
// anything changes.
Result<Served> serve_release(const Area& area, unsigned number, const StepHook& at_step = {},
                             const std::optional<ListKey>& key = std::nullopt,
                             std::optional<std::uint64_t> valid_for = std::nullopt);

// Signs the served release's lists again under the area's next serial, valid for the seconds
// given (for a daily run that keeps lists that expire fresh), and puts them on the disk. Gives the
// line that says how they are signed now.
Result<std::string> resign_served_release(const Area& area, const ListKey& key,
                                          std::optional<std::uint64_t> valid_for);

}  // namespace qz::publish
