// Switching a file area back (or forward) to a kept release: the operators' rollback.
#pragma once
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/area.h"
#include "publish/releases.h"

namespace qz::publish {

// A line for each file that a release's lists name and its folder lacks or holds with another
// size; none when the release is whole.
std::vector<std::string> missing_files(const Area& area, const Release& release);

// Checks that release N is whole and points the area at it in one rename, under the area's lock.
// A release with signed lists older than the served one is refused: launchers that took the served
// release's lists refuse a list signed before them. Gives the line that says what is served now.
Result<std::string> serve_release(const Area& area, unsigned number);

}  // namespace qz::publish
