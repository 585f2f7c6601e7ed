#include "update/held_file_retry.h"

#include <array>

namespace qz {
namespace {

using std::chrono::milliseconds;

// 2 seconds in all; short at first, for a scanner that is done at once.
constexpr std::array<milliseconds, 6> PAUSES = {milliseconds(100), milliseconds(200),
                                                milliseconds(300), milliseconds(400),
                                                milliseconds(500), milliseconds(500)};

}  // namespace

Result<void> retry_while_held(Timing& timing, const std::function<Result<void>()>& operation) {
  Result<void> outcome = operation();
  for (const milliseconds pause : PAUSES) {
    if (outcome.has_value() || !outcome.error().file_held) break;
    timing.sleep(pause);
    outcome = operation();
  }
  return outcome;
}

}  // namespace qz
