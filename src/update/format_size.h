#pragma once
#include <cstdint>
#include <string>

namespace qz {

// A byte count in decimal units: "N KB" below a million bytes, "N.N MB" below a thousand
// million, "N.NN GB" above, rounded to the digits shown.
std::string format_size(std::uint64_t bytes);

}  // namespace qz
