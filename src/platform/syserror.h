// The text of a failed system call in the launcher's fixed form:
// the system's message, trailing white space removed, + " (os error " + code + ")".
#pragma once
#include <cstdint>
#include <string>

#include "base/result.h"

namespace qz::platform {

// Text for a system error code (errno on POSIX, GetLastError on Windows).
std::string system_error_text(std::uint32_t code);

// Text for the calling thread's last system error (errno / GetLastError()).
std::string last_system_error_text();

// The error of a failed file call with this code: its text, and file_held when the code says
// that another program holds the file for the moment.
Error file_error(std::uint32_t code);
// The error of the calling thread's last failed file call.
Error last_file_error();
// The error that a file held by another program gives (for test doubles of the file layer).
Error held_file_error();

}  // namespace qz::platform
