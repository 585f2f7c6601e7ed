// How a line of standard input is put together from the reads of a Windows console
// (ReadConsoleW), apart from the console call itself, so that it is tested on every build.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace qz::platform {

// The error of a question that the player interrupted (Ctrl+C).
inline constexpr std::string_view INTERRUPTED_TEXT = "interrupted";

// The Windows code a console read ends with when Ctrl+C cancels it (ERROR_OPERATION_ABORTED).
inline constexpr std::uint32_t READ_ABORTED_CODE = 995;

// One console read: whether the call succeeded, the characters it read, and the thread's last
// error code after it (cleared before the call, so that it is only set by the call).
struct ConsoleRead {
  bool succeeded = true;
  std::u16string characters;
  std::uint32_t error = 0;
};

// Reads one line with repeated console reads until a line feed, a read of nothing, or a failure.
// A read that fails or reads nothing with READ_ABORTED_CODE is Ctrl+C: the error "interrupted",
// not the end of input. Otherwise a read of nothing ends the line, Ctrl+Z at the start of the
// line is the end of input (the empty text), and a failure gives its system text.
Result<std::string> read_console_line(const std::function<ConsoleRead()>& read);

}  // namespace qz::platform
