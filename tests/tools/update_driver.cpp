// Test program: runs the update step alone, as a run does once the player is logged in, with the
// build's base URL and trusted roots, so that end-to-end tests can drive it before and besides
// the account steps.
//
//   update_driver INSTALL_DIR [--credentials NAME:PASSWORD]
//
// Output: what the update step prints; after an error, "\nSomething went wrong: " + E + "\n" on
// standard error and exit code 1, as the launcher's entry point shows it.
#include <string>
#include <vector>

#include "build_config.h"
#include "console/console.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "server/api_client.h"
#include "server/curl_transport.h"
#include "update/update_game.h"

int main() {
  qz::SystemConsole console;
  const std::vector<std::string> args = qz::platform::command_line_arguments();
  if (args.empty()) {
    console.err("usage: update_driver INSTALL_DIR [--credentials NAME:PASSWORD]\n");
    return 2;
  }
  qz::CurlTransport transport(
      std::string_view(qz::build::root_certs_pem, qz::build::root_certs_pem_size));
  qz::ApiClient api(transport, qz::build::SERVER_BASE_URL);
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] != "--credentials") continue;
    const std::string& pair = args[++i];
    const auto colon = pair.find(':');
    api.set_credentials(pair.substr(0, colon),
                        colon == std::string::npos ? "" : pair.substr(colon + 1));
  }
  qz::platform::Disk disk;
  auto manifest = qz::update_game(args[0], api, console, disk);
  console.flush();
  if (manifest.has_value()) return 0;
  console.err("\nSomething went wrong: " + manifest.error().text + "\n");
  return 1;
}
