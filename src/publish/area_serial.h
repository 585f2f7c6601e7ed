// The serial of an area's signed lists, kept in AREA/list-serial: every signed publish takes one
// more than the last, so that a launcher can tell a list it has seen before (served again by
// someone without the key) from a newer one. A studio that goes back to an old release publishes
// it again and it gets a new serial.
#pragma once
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "publish/area.h"

namespace qz::publish {

// One more than the highest of the kept serial and the serial of the served game list's
// signature (which stands in when the file was lost). Error: the kept file is damaged, or the
// serials have run out.
Result<std::uint64_t> next_area_serial(const Area& area, std::optional<unsigned> served);

// Keeps the serial: written under a temporary name, flushed, then renamed over the file.
Result<void> keep_area_serial(const Area& area, std::uint64_t serial);

}  // namespace qz::publish
