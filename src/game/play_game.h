// The end of a run: unless QZ_LAUNCHER_NO_PLAY is set, the crash check before launch and then
// the game launch.
#pragma once
#include <string>

#include "base/result.h"
#include "console/console.h"
#include "server/api_client.h"

namespace qz {

// QZ_LAUNCHER_NO_PLAY set to any value, the empty one included, ends in success at once.
// Otherwise reports left from earlier runs are dealt with, then the game is launched; the
// launch's result is the result. A game's own exit code never makes this fail.
Result<void> play_game(Console& console, ApiClient& api, const std::string& install_dir,
                       const std::string& game_version);

}  // namespace qz
