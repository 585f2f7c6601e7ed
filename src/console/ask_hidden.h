// Hidden input for passwords, typed at the console itself (not standard input).
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"
#include "console/console.h"
#include "platform/console_line.h"

namespace qz {

inline constexpr std::string_view HIDDEN_END_OF_FILE_ERROR = "unexpected end of file";
inline constexpr std::string_view INTERRUPTED_ERROR = platform::INTERRUPTED_TEXT;

// Writes the question to the console device and reads what is typed up to Enter without showing
// anything of it, then writes a line feed and gives the text as typed (not trimmed).
// Keys: Backspace (8) and Delete (127) remove the last character, Ctrl+U (21) clears the answer,
// Ctrl+W (23) removes the last word, other control characters (below 32, 127 to 159) are
// ignored. Ctrl+D (4) on an empty answer gives "unexpected end of file" (otherwise it is
// ignored). Ctrl+C (3) writes a line feed, restores the console, passes the Ctrl+C on to the
// console's processes and gives "interrupted". The console mode is always restored.
Result<std::string> ask_hidden(Console& console, std::string_view question);

}  // namespace qz
