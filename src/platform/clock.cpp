#include "platform/clock.h"

#include <chrono>

namespace qz::platform {

namespace {

template <class Unit>
std::uint64_t unix_time_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::floor<Unit>(since_epoch).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace

std::uint64_t unix_seconds_now() {
  return unix_time_now<std::chrono::seconds>();
}

std::uint64_t unix_milliseconds_now() {
  return unix_time_now<std::chrono::milliseconds>();
}

}  // namespace qz::platform
