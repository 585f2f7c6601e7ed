#include "game/launch_game.h"

#include "build_config.h"
#include "console/ask_line.h"
#include "crash/handle_crashes.h"
#include "game/old_settings.h"
#include "game/version_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/owner.h"
#include "platform/process.h"

namespace qz {
namespace {

// The launcher's environment with the eight variables the game reads, set in this order; the old
// settings are brought over once the sign-up address is set and before the settings folder is.
platform::Environment game_environment(Console& console, const std::string& install_dir,
                                       const std::string& game_version) {
  using platform::join;
  platform::Environment env = platform::environment();
  platform::set_variable(env, "VNTR_VERSION", read_version_line(install_dir, game_version));
  platform::set_variable(env, "WOW_DATA", join(install_dir, "game\\WoW\\Data"));
  platform::set_variable(env, "MW2_PATH", join(install_dir, "game\\MW2"));
  platform::set_variable(env, "WOW_HOST", build::SERVER_HOST);
  platform::set_variable(env, "QZ_CRASH_DIR", join(install_dir, "crashes"));
  platform::set_variable(env, "QZ_GAME_VERSION", game_version);
  platform::set_variable(env, "QZ_SIGNUP_URL", build::SIGNUP_URL);
  const std::string settings_folder = join(install_dir, "client\\corvale-config");
  bring_over_old_settings(console, OLD_SETTINGS_FOLDER, settings_folder,
                          platform::only_user_or_system_may_change);
  platform::set_variable(env, "CORVALE_HOME", settings_folder);
  return env;
}

}  // namespace

Result<void> launch_game(Console& console, ApiClient& api, const std::string& install_dir,
                         const std::string& game_version) {
  const std::string program = platform::join(install_dir, "client\\corvale-mw2.exe");
  if (!platform::metadata(program).has_value()) return Error{GAME_NOT_DOWNLOADED_TEXT};
  console.out("Starting the game...\n");
  console.flush();

  GameOutcome outcome{OutcomeKind::ExitUnknown, 0, platform::unix_seconds_now()};
  platform::ProgramStart start{program,
                               {},
                               platform::join(install_dir, "client"),
                               game_environment(console, install_dir, game_version)};
  std::unique_ptr<platform::Child> game;
  {
    // The console's Ctrl+C stops the game, not the launcher, which still sees how it ended.
    platform::CtrlCShield shield;
    auto started = platform::start_program(start);
    if (!started.has_value()) return Error{"can't start the game: " + started.error().text};
    game = std::move(*started);
    console.out("(This window shows the game's log; it closes when the game does.)\n\n");
    console.flush();
    if (auto code = game->wait(); code.has_value()) {
      outcome.kind = OutcomeKind::Exited;
      outcome.exit_code = *code;
    }
  }

  const std::string authorization = api.authorization_value();
  if (handle_crashes(console, api, install_dir, authorization, game_version, outcome)) {
    wait_for_enter(console);
  }
  return ok();
}

}  // namespace qz
