#include "update/timing.h"

#include <thread>

namespace qz {
namespace {

class SystemTiming final : public Timing {
 public:
  Clock::time_point now() override { return Clock::now(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Timing& system_timing() {
  static SystemTiming timing;
  return timing;
}

}  // namespace qz
