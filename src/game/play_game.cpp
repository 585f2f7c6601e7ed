#include "game/play_game.h"

#include "crash/handle_crashes.h"
#include "game/launch_game.h"
#include "platform/env.h"

namespace qz {

Result<void> play_game(Console& console, ApiClient& api, const std::string& install_dir,
                       const std::string& game_version) {
  if (platform::get_env("QZ_LAUNCHER_NO_PLAY")) return ok();
  // Whether the player should read what was said here does not matter: the game starts next.
  (void)handle_crashes(console, api, install_dir, api.authorization_value(), game_version,
                       {OutcomeKind::BeforeLaunch, 0, 0});
  return launch_game(console, api, install_dir, game_version);
}

}  // namespace qz
