#include "base/windows_text.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// The argument rules of the C runtime and CommandLineToArgvW (for arguments after the program):
// 2n backslashes + quotation mark give n backslashes and toggle quoting; 2n+1 give n backslashes
// and a literal quotation mark; other backslashes are literal.
std::vector<std::string> parse_arguments(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        arg.append(backslashes, '\\');
        if (i == line.size()) break;
        if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
        arg += line[i];
      }
    }
    args.push_back(arg);
  }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"-NoProfile", "-NoProfile"},
      {"", "\"\""},
      {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
      {"a\\b", "a\\b"},                      // backslashes alone stay as they are
      {"say \"hi\"", "\"say \\\"hi\\\"\""},  // quotation marks escaped
      {"dir\\ ", "\"dir\\ \""},
      {"end\\\\ x\\", "\"end\\\\ x\\\\\""},  // backslashes before the closing quote doubled
      {"a\\\"b", "\"a\\\\\\\"b\""},          // backslash before a quote: 2n+1
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.in), c.out) << c.in;
}

TEST(WindowsCommandLine, EveryArgumentIsReadBackUnchanged) {
  const std::vector<std::string> args = {"-NoProfile",
                                         "-Command",
                                         "$s=(New-Object -ComObject WScript.Shell); $s.Save()",
                                         "",
                                         " ",
                                         "\t",
                                         "a\"b",
                                         "\\\\server\\share\\",
                                         "x\\\\\"\"y",
                                         "line\nbreak",
                                         "\\",
                                         "\"",
                                         "C:\\Users\\O'Brien\\AppData\\Local\\Vantorra",
                                         "J\xC3\xB6rg \\\"\\"};
  const std::string line = windows_command_line("C:\\Windows\\powershell.exe", args);
  ASSERT_EQ(line.rfind("\"C:\\Windows\\powershell.exe\" ", 0), 0u);
  EXPECT_EQ(parse_arguments(line.substr(line.find("\" ") + 2)), args);
}

TEST(PowerShellLiteral, DoublesEveryKindOfSingleQuote) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "''"},
      {"C:\\Users\\ann\\AppData", "'C:\\Users\\ann\\AppData'"},
      {"C:\\Users\\O'Brien", "'C:\\Users\\O''Brien'"},
      {"''", "''''''"},
      {"$(calc) `n \"x\"", "'$(calc) `n \"x\"'"},  // nothing is expanded inside single quotes
      {"D\xE2\x80\x99"
       "Arcy",
       "'D\xE2\x80\x99\xE2\x80\x99"
       "Arcy'"},                           // U+2019 also ends a literal in PowerShell
      {"\xE2\x80\x9C", "'\xE2\x80\x9C'"},  // U+201C is a double quote: left alone
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_single_quoted(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qz
