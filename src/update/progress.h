// The one-line progress display of a download run: percentage, bytes done of the total and the
// speed, redrawn in place at most twice a second and always when the total is reached.
#pragma once
#include <cstdint>

#include "console/console.h"
#include "update/timing.h"

namespace qz {

class Progress {
 public:
  Progress(Console& console, Timing& timing, std::uint64_t total);

  // Counts n more bytes (on hand in a part file or received) and redraws when due.
  void advance(std::uint64_t n);
  // Takes back bytes that were counted but are being fetched again (not below 0).
  void take_back(std::uint64_t n);

 private:
  void draw();

  Console& console_;
  Timing& timing_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  Timing::Clock::time_point started_;
  Timing::Clock::time_point last_drawn_;
};

}  // namespace qz
