// Questions answered with a line typed on standard input, and the wait for Enter before the
// launcher closes after an error.
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"
#include "console/console.h"

namespace qz {

// End of input before any character: no one can answer (standard input is empty or closed).
inline constexpr std::string_view NO_INPUT_ERROR =
    "no input (the launcher needs a console to ask in)";
// The answer's bytes are not UTF-8.
inline constexpr std::string_view NOT_UTF8_ERROR = "stream did not contain valid UTF-8";

// Writes the question (without a line break), flushes standard output, reads one line and gives
// it with white space removed at both ends. Enter alone gives the empty text.
Result<std::string> ask_line(Console& console, std::string_view question);

// True when the answer, white space removed at both ends, is exactly "y" or "Y".
bool is_yes(std::string_view answer);

// Writes "Press Enter to close." and waits for one line of standard input (or its end, or a
// failure: every outcome ends the wait).
void wait_for_enter(Console& console);

}  // namespace qz
