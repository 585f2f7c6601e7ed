// Moments as operators and players read them.
#pragma once
#include <cstdint>
#include <string>

namespace qz {

// "YYYY-MM-DD HH:MM UTC" of a time in seconds since 1970-01-01 UTC.
std::string utc_minute(std::uint64_t unix_seconds);

}  // namespace qz
