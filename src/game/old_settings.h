// Bringing the game's settings over once from the folder older game versions used.
#pragma once
#include <functional>
#include <string>

#include "base/result.h"
#include "console/console.h"

namespace qz {

// The settings folder of older game versions: a fixed absolute Windows path (never present on
// other systems).
inline constexpr char OLD_SETTINGS_FOLDER[] = "C:\\Projects\\galmere\\client\\corvale-config";

// Copies a folder with everything in it: folders are created (with missing parents), files
// replace files of the same name. Links are copied as files, never followed as folders. Stops
// at the first failure and returns it; nothing is rolled back.
Result<void> copy_tree(const std::string& from, const std::string& to);

// Whether only the player or the system may change a file or folder (platform::owner.h).
using ChangeCheck = std::function<Result<bool>(const std::string& path)>;

// When settings_folder does not exist (as anything) and old_folder is a real folder, copies it
// there. The old folder counts as absent unless only the player or the system may change it,
// every folder above it (below the root of its drive) and everything in it: another user of the
// machine could otherwise have made it or put the player's settings in it. A failed copy is told
// on standard error and the launch goes on.
void bring_over_old_settings(Console& console, const std::string& old_folder,
                             const std::string& settings_folder,
                             const ChangeCheck& only_user_or_system_may_change);

}  // namespace qz
