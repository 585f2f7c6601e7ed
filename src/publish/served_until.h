// AREA/served-until: when each release of the area stopped being served, so that old releases are
// removed only once no edge can still be serving them. An edge takes a switch within its bound
// (at most 55 seconds, plus a second for nginx's whole seconds): a release stays at least
// SERVED_GRACE_SECONDS after it stopped being served.
//
// One line per release: its number, a space, seconds since 1970-01-01 UTC, "\n". Written whole
// under a temporary name and renamed over the file before each switch; the switch's flush of the
// area folder puts it on the disk.
#pragma once
#include <cstdint>
#include <map>

#include "base/result.h"
#include "publish/area.h"

namespace qz::publish {

inline constexpr std::uint64_t SERVED_GRACE_SECONDS = 60;

// Release number -> the time it stopped being served.
using ServedUntil = std::map<unsigned, std::uint64_t>;

// What the file holds; none for a release without a line (a damaged or missing file gives none).
ServedUntil read_served_until(const Area& area);

// Records that the release served now (if any, and other than `next`) stops being served at
// `now`. A kept release without a line stopped at the latest when the one served now began (when
// AREA/files was made), or now when that is unknown. Lines of releases no longer kept go.
Result<void> record_switch_away(const Area& area, unsigned next, std::uint64_t now);

}  // namespace qz::publish
