// Wall-clock time as the launcher records it.
#pragma once
#include <cstdint>

namespace qz::platform {

// Whole seconds since 1970-01-01 UTC, rounded down; 0 when the clock reads earlier.
std::uint64_t unix_seconds_now();

// The same in whole milliseconds.
std::uint64_t unix_milliseconds_now();

}  // namespace qz::platform
