// Test program: runs the launcher's last steps on their own, with the build's server and roots.
//
//   game_driver [--credentials NAME:PASSWORD] check|launch|play INSTALL_DIR GAME_VERSION
//
// check: the crash check before launch; launch: the game launch (crash handling included);
// play: the end of a run (QZ_LAUNCHER_NO_PLAY, the check, the launch). An error is printed as
// "error: TEXT" on standard error (exit 1).
#include <cstdio>
#include <string>

#include "build_config.h"
#include "console/console.h"
#include "crash/handle_crashes.h"
#include "game/launch_game.h"
#include "game/play_game.h"
#include "server/api_client.h"
#include "server/curl_transport.h"

int main(int argc, char** argv) {
  qz::CurlTransport transport(
      std::string_view(qz::build::root_certs_pem, qz::build::root_certs_pem_size));
  qz::ApiClient api(transport, qz::build::SERVER_BASE_URL);
  int at = 1;
  if (argc > 2 && std::string(argv[1]) == "--credentials") {
    const std::string pair = argv[2];
    const auto colon = pair.find(':');
    api.set_credentials(pair.substr(0, colon),
                        colon == std::string::npos ? "" : pair.substr(colon + 1));
    at = 3;
  }
  if (argc != at + 3) {
    std::fputs("usage: game_driver [--credentials N:P] check|launch|play INSTALL_DIR VERSION\n",
               stderr);
    return 2;
  }
  const std::string mode = argv[at], install_dir = argv[at + 1], version = argv[at + 2];
  qz::SystemConsole console;
  qz::Result<void> result = qz::ok();
  if (mode == "check") {
    (void)qz::handle_crashes(console, api, install_dir, api.authorization_value(), version,
                             {qz::OutcomeKind::BeforeLaunch, 0, 0});
  } else if (mode == "launch") {
    result = qz::launch_game(console, api, install_dir, version);
  } else if (mode == "play") {
    result = qz::play_game(console, api, install_dir, version);
  }
  if (!result.has_value()) {
    console.flush();
    console.err("error: " + result.error().text + "\n");
    return 1;
  }
  console.flush();
  return 0;
}
