// Pieces of the compact JSON that both programs write: strings and plain decimal numbers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

// Appends text as a JSON string: quotation mark and backslash escaped, control characters as \b
// \t \n \f \r or \u00xx, "/" and every other byte as it is (the texts are valid UTF-8).
void append_json_string(std::string& out, std::string_view text);

// Appends the number in plain decimal digits.
void append_number(std::string& out, std::uint64_t value);

}  // namespace qz
