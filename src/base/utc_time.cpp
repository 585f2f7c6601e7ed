/*
 * Splits a count of seconds into a UTC day and the time within it and prints both to the minute;
 * seconds are dropped, not rounded, so 119 gives "1970-01-01 00:01 UTC".
 */
#include "base/utc_time.h"

#include <chrono>
#include <cstdio>

namespace qz {

std::string utc_minute(std::uint64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds(unix_seconds)};
  const year_month_day day{floor<days>(moment)};
  const hh_mm_ss time{moment - floor<days>(moment)};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld UTC", int(day.year()),
                unsigned(day.month()), unsigned(day.day()), long(time.hours().count()),
                long(time.minutes().count()));
  return text;
}

}  // namespace qz
