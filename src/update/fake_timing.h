// A clock for unit tests that moves only when told to, and sleeps that only move it.
#pragma once
#include <vector>

#include "update/timing.h"

namespace qz {

class FakeTiming final : public Timing {
 public:
  Clock::time_point time{std::chrono::hours(1000)};
  std::vector<std::chrono::milliseconds> sleeps;

  Clock::time_point now() override { return time; }
  void sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    time += duration;
  }
};

}  // namespace qz
