// The install folder: LOCALAPPDATA + "Vantorra", the launcher's home, where every file it keeps
// lies. Its path is used as formed (never made canonical) and shown to the player as it is.
#pragma once
#include <string>

#include "base/result.h"

namespace qz {

// Forms the install folder path from LOCALAPPDATA and creates it with its missing parents.
// Errors: "no LOCALAPPDATA"; "can't make " + path + ": " + system text.
Result<std::string> locate_install_dir();

// Deletes a leftover Vantorra.exe.old in the install folder; every failure is ignored.
void remove_old_launcher(const std::string& install_dir);

}  // namespace qz
