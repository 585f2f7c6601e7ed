// The launcher's copy of itself in the install folder, and the desktop shortcut to it.
#pragma once
#include <string>

#include "base/result.h"
#include "console/console.h"

namespace qz {

// Unless the running launcher is the install folder's Vantorra.exe (is_same_file), copies it
// there (replacing what is there), makes the desktop shortcut and says so on standard output.
// Errors: the system text when the launcher's own path is unknown; "can't copy myself: " +
// system text. The run goes on in this process; nothing is restarted.
Result<void> self_install(Console& console, const std::string& install_dir);

}  // namespace qz
