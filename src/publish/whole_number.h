// Whole numbers from qz-publish's command line.
#pragma once
#include <optional>
#include <string_view>

namespace qz::publish {

// The number that the text is, when it is all decimal digits and at least 1.
std::optional<unsigned> positive_number(std::string_view text);

}  // namespace qz::publish
