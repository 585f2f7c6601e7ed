// The kind of a crash report, from its "kind:" line.
#pragma once
#include <string>
#include <string_view>

namespace qz {

// "native" or "panic" when the first line among the first 20 that begins with "kind:" names one
// of them exactly (after trimming); "exit" otherwise.
std::string report_kind(std::string_view text);

}  // namespace qz
