/*
 * Reads a number of at least 1: "12" gives 12, while "", "0", "-3", "7x" and values too large for
 * unsigned give none.
 */
#include "publish/whole_number.h"

#include <charconv>

namespace qz::publish {

std::optional<unsigned> positive_number(std::string_view text) {
  unsigned value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace qz::publish
