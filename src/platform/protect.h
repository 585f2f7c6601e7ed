// Protection of secrets at rest for the current OS user (DPAPI on Windows; on POSIX a stand-in:
// AES-256-GCM with a random key made once per OS user, in a file only that user can read,
// outside the install folder).
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"

namespace qz::platform {

Result<std::string> protect_bytes(std::string_view plain);
Result<std::string> unprotect_bytes(std::string_view blob);

}  // namespace qz::platform
