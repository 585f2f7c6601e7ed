#include "format/manifest_path.h"

#include <cstdio>

#include "base/text.h"

namespace qz {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Characters that show nothing or move text about: controls, invisible format marks, separators
// other than the plain space, private use and noncharacters.
bool is_printable(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  return !(c < 0x20 || in(0x7F, 0xA0) || c == 0xAD || in(0x600, 0x605) || c == 0x61C ||
           c == 0x6DD || c == 0x70F || c == 0x1680 || c == 0x180E || in(0x2000, 0x200F) ||
           in(0x2028, 0x202F) || in(0x205F, 0x2064) || in(0x2066, 0x206F) || c == 0x3000 ||
           in(0xE000, 0xF8FF) || c == 0xFEFF || in(0xFFF9, 0xFFFB) || in(0xFFFE, 0xFFFF) ||
           in(0xF0000, 0x10FFFF));
}

// Decodes the code point at the front of valid UTF-8 text and removes its bytes.
char32_t take_code_point(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  text.remove_prefix(length);
  return c;
}

}  // namespace

bool check_manifest_path(std::string_view path) {
  if (path.empty() || path.find(':') != std::string_view::npos || is_separator(path.front())) {
    return false;
  }
  for (;;) {
    const auto end = path.find_first_of("/\\");
    const std::string_view piece = path.substr(0, end);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

std::string quote_path(std::string_view path) {
  const std::string valid = replace_invalid_utf8(path);
  std::string_view rest = valid;
  std::string out = "\"";
  while (!rest.empty()) {
    const std::string_view bytes = rest;
    const char32_t c = take_code_point(rest);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
    }
    if (is_printable(c)) {
      out += bytes.substr(0, bytes.size() - rest.size());
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out + "\"";
}

std::string refused_path_text(std::string_view path) {
  return "bad manifest: the path " + quote_path(path) + " isn't inside the install";
}

}  // namespace qz
