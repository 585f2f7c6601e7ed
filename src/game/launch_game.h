// Starts the installed game client in the launcher's console, waits for it to end and hands its
// outcome to crash handling.
#pragma once
#include <string>

#include "base/result.h"
#include "console/console.h"
#include "server/api_client.h"

namespace qz {

inline constexpr char GAME_NOT_DOWNLOADED_TEXT[] = "the game isn't downloaded; run again";

// Errors: GAME_NOT_DOWNLOADED_TEXT when client/corvale-mw2.exe cannot be queried, and
// "can't start the game: " + system text. Whatever the game's exit code, the result is success.
Result<void> launch_game(Console& console, ApiClient& api, const std::string& install_dir,
                         const std::string& game_version);

}  // namespace qz
