#include "format/json_text.h"

#include <charconv>

namespace qz {

// Written by hand: a state.json record is written after every installed file.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  static constexpr std::string_view SHORT_CONTROLS = "\b\t\n\f\r";
  static constexpr std::string_view SHORT_LETTERS = "btnfr";
  out += '"';
  std::size_t plain = 0;  // where the bytes not yet appended begin
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    out += '\\';
    if (byte >= 0x20) {
      out += c;  // a quotation mark or a backslash
    } else if (const auto known = SHORT_CONTROLS.find(c); known != std::string_view::npos) {
      out += SHORT_LETTERS[known];
    } else {
      out += "u00";
      out += HEX[byte >> 4];
      out += HEX[byte & 15];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace qz
