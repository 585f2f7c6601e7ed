#include "update/progress.h"

#include <cstdio>
#include <limits>

#include "update/format_size.h"

namespace qz {
namespace {

using Seconds = std::chrono::duration<double>;

}  // namespace

Progress::Progress(Console& console, Timing& timing, std::uint64_t total)
    : console_(console), timing_(timing), total_(total), started_(timing.now()) {
  // One second back, so that the first advance draws at once.
  last_drawn_ = started_ - std::chrono::seconds(1);
}

void Progress::advance(std::uint64_t n) {
  done_ += n;
  const auto now = timing_.now();
  if (now - last_drawn_ < Seconds(0.5) && done_ != total_) return;
  last_drawn_ = now;
  draw();
}

void Progress::take_back(std::uint64_t n) {
  done_ -= std::min(n, done_);
}

void Progress::draw() {
  const double percent =
      100.0 * static_cast<double>(done_) / static_cast<double>(total_ == 0 ? 1 : total_);
  const double elapsed = std::max(Seconds(last_drawn_ - started_).count(), 0.1);
  const double speed = static_cast<double>(done_) / elapsed;
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  // 2^64 as a double: anything at or above it does not fit.
  const std::uint64_t bytes_per_second =
      speed >= 18446744073709551616.0 ? MAX : static_cast<std::uint64_t>(speed);
  char percent_text[32];
  std::snprintf(percent_text, sizeof percent_text, "%5.1f", percent);
  console_.out("\r  " + std::string(percent_text) + "%  " + format_size(done_) + " of " +
               format_size(total_) + "  " + format_size(bytes_per_second) + "/s     ");
  console_.flush();
}

}  // namespace qz
