/*
 * Picks the unit from the exact byte count and leaves rounding to snprintf: 1,500,000 bytes give
 * "1.5 MB", 400 bytes "0 KB".
 */
#include "update/format_size.h"

#include <cstdio>

namespace qz {

std::string format_size(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  char text[48];
  if (bytes < 1000000) {
    std::snprintf(text, sizeof text, "%.0f KB", b / 1e3);
  } else if (bytes < 1000000000) {
    std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
  }
  return text;
}

}  // namespace qz
