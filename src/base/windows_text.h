// Texts that Windows programs read back: command lines and PowerShell literals. Pure text rules,
// kept here so that they are tested on every build.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// One argument as the usual Windows command-line parsing (CommandLineToArgvW, the C runtime)
// reads it back unchanged: left bare when it has no space, tab, line feed, vertical tab or
// quotation mark and is not empty; otherwise put in quotation marks, with each quotation mark
// escaped by a backslash and the backslashes before a quotation mark (or the closing one)
// doubled.
std::string quote_windows_argument(std::string_view argument);

// A whole command line: the program path in quotation marks (a Windows path cannot hold one),
// then each argument quoted as above, separated by single spaces.
std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments);

// A PowerShell single-quoted string literal: the text between single quotes, each single quote in
// it doubled, so that nothing of it is read as script. PowerShell also takes the typographic
// single quotes (U+2018, U+2019, U+201A, U+201B) as quotes; they are doubled too.
std::string powershell_single_quoted(std::string_view text);

}  // namespace qz
