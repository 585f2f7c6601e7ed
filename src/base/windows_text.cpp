/*
 * Builds text that another parser must read back as the same value. Windows_command_line passes
 * each argument through quote_windows_argument, while powershell_single_quoted follows separate
 * rules and is not applied by either.
 */
#include "base/windows_text.h"

namespace qz {

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  // Backslashes are held back as a count, since how many to write depends on the next character.
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quotation mark follows them.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Without the doubling, the last backslash of "a b\" would escape the closing mark.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments) {
  std::string line = "\"";
  line.append(program);
  line += '"';
  for (const auto& argument : arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

std::string powershell_single_quoted(std::string_view text) {
  // U+2018..U+201B in UTF-8: E2 80 98..9B.
  auto quote_length = [&](size_t i) -> size_t {
    if (text[i] == '\'') return 1;
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
        static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      return 3;
    }
    return 0;
  };
  std::string out = "'";
  for (size_t i = 0; i < text.size();) {
    // A typographic quote is copied and skipped as a whole three-byte sequence, so its UTF-8 stays
    // intact.
    if (const size_t len = quote_length(i)) {
      out.append(text.substr(i, len));
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += text[i++];
    }
  }
  out += '\'';
  return out;
}

}  // namespace qz
