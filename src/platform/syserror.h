// The text of a failed system call in the launcher's fixed form:
// the system's message, trailing white space removed, + " (os error " + code + ")".
#pragma once
#include <cstdint>
#include <string>

namespace qz::platform {

// Text for a system error code (errno on POSIX, GetLastError on Windows).
std::string system_error_text(std::uint32_t code);

// Text for the calling thread's last system error (errno / GetLastError()).
std::string last_system_error_text();

}  // namespace qz::platform
