// Switching a file area back (or forward) to a kept release: the operators' rollback.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/key_statement.h"
#include "format/list_key.h"
#include "publish/area.h"
#include "publish/options.h"
#include "publish/releases.h"
#include "publish/step.h"

namespace qz::publish {

// A line for each file that a release's lists name and its folder lacks or holds with another
// size; none when the release is whole.
std::vector<std::string> missing_files(const Area& area, const Release& release);

// What a switch to a kept release says: the line that tells what is served now, and what went
// wrong or stayed after the switch (a flush of the area folder that failed, releases kept).
struct Served {
  std::string line;
  std::vector<std::string> warnings = {};
};

// How --serve and --resign sign lists again, and how many releases they keep.
struct SigningAgain {
  const ListKey* key = nullptr;  // none: the lists are not signed again
  std::optional<std::uint64_t> valid_for;
  unsigned keep = KEEP_RELEASES;
  const KeyStatement* statement = nullptr;  // the key statement the lists carry
};

// Checks that release N is whole and serves it with the publish's own switch (switch_release),
// under the area's lock, then removes old releases as a publish does (prune.h). A release whose
// lists are signed above the served ones (copied from the first origin) is served as it is.
// Otherwise, with a key, release N is made again under a new number with its lists signed under
// the area's next serial (release_again.h), and that release is served; without one, an area that
// serves signed lists is refused before anything changes.
Result<Served> serve_release(const Area& area, unsigned number, const SigningAgain& signing = {},
                             const StepHook& at_step = {});

// Makes the served release again under a new number with its lists signed under the area's next
// serial (for a daily run that keeps lists that expire fresh), serves it and removes old releases.
// The key is required.
Result<Served> resign_served_release(const Area& area, const SigningAgain& signing,
                                     const StepHook& at_step = {});

}  // namespace qz::publish
