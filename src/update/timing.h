// The monotonic clock and the sleep of a download run (the waits between attempts, the pauses
// while another program holds a file), behind a seam so that unit tests neither wait nor depend on
// the machine's speed.
#pragma once
#include <chrono>

namespace qz {

class Timing {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Timing() = default;
  virtual Clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock and sleep.
Timing& system_timing();

}  // namespace qz
