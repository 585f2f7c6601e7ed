// Crash handling before the game starts and after it ends: finds the crash files, tells the
// player, writes the launcher's own report when the game ended badly without one, settles
// consent, sends the newest three reports and archives what was handled.
#pragma once
#include <string>

#include "console/console.h"
#include "crash/game_outcome.h"
#include "server/api_client.h"

namespace qz {

// True when anything was printed (crash files were found), so that the player should get the
// chance to read it. Nothing here fails; file-system failures are silent.
bool handle_crashes(Console& console, ApiClient& api, const std::string& install_dir,
                    const std::string& authorization, const std::string& game_version,
                    const GameOutcome& outcome);

}  // namespace qz
