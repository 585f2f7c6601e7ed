// Entry point and `run`: the fixed order of a run's steps, and the one place where the error that
// ends a run is shown.
#include "account/credentials.h"
#include "account/login.h"
#include "account/statement.h"
#include "base/result.h"
#include "build_config.h"
#include "console/ask_line.h"
#include "console/console.h"
#include "game/play_game.h"
#include "install/install_dir.h"
#include "install/self_install.h"
#include "install/single_launcher.h"
#include "platform/file_system.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "server/api_client.h"
#include "server/curl_transport.h"
#include "update/hd_pack.h"
#include "update/update_game.h"

namespace {

// The steps of a pass through the account and update loop that follow the login. Gives the file
// list that the update step worked from.
qz::Result<qz::Manifest> steps_after_login(qz::Console& console, qz::ApiClient& server,
                                           qz::platform::FileSystem& files,
                                           const std::string& install_dir) {
  auto confirmed = qz::ensure_statement_confirmed(server, console, install_dir);
  if (!confirmed.has_value()) return confirmed.error();
  auto manifest = qz::update_game(install_dir, server, console, files);
  if (!manifest.has_value()) return manifest.error();
  auto hd_pack = qz::update_hd_pack(install_dir, *manifest, server, console,
                                    qz::platform::command_line_arguments(), files);
  if (!hd_pack.has_value()) return hd_pack.error();
  return manifest;
}

// The account and update loop. When the server refuses the credentials after the login, the
// stored password is dropped and the player logs in again; an error of the login itself, and
// any other error, ends the run. Gives the file list of the pass that got through.
qz::Result<qz::Manifest> account_and_update(qz::Console& console, qz::ApiClient& server,
                                            qz::platform::FileSystem& files,
                                            const std::string& install_dir) {
  for (;;) {
    auto logged_in = qz::log_in_or_sign_up(server, console, files, install_dir);
    if (!logged_in.has_value()) return logged_in.error();
    auto passed = steps_after_login(console, server, files, install_dir);
    if (passed.has_value() || passed.error().text != qz::WRONG_CREDENTIALS_TEXT) return passed;
    qz::forget_password(install_dir);
    server.set_credentials("", "");
    console.out("\n" + passed.error().text + ".\n\n");
  }
}

qz::Result<void> run(qz::Console& console, qz::ApiClient& server, qz::platform::FileSystem& files) {
  console.out("Vantorra\n\n");
  auto install_dir = qz::locate_install_dir();
  if (!install_dir.has_value()) return install_dir.error();
  qz::remove_old_launcher(*install_dir);
  if (auto installed = qz::self_install(console, *install_dir); !installed.has_value()) {
    return installed.error();
  }
  // Held to the end of the run: a second launcher must not download into the same files.
  auto claimed = qz::claim_install_dir(*install_dir);
  if (!claimed.has_value()) return claimed.error();
  // A left-over invite code is never used again; a failure to delete it is ignored.
  qz::ignore_failure(qz::platform::remove_file(qz::platform::join(*install_dir, "invite.txt")));

  auto manifest = account_and_update(console, server, files, *install_dir);
  if (!manifest.has_value()) return manifest.error();
  return qz::play_game(console, server, *install_dir, manifest->version);
}

}  // namespace

int main() {
  // Before anything can load a DLL: the launcher's folder may be a Downloads folder.
  qz::platform::load_libraries_from_system_folder_only();
  qz::SystemConsole console;
  // Before anything else uses the TLS library: the transport sets it up without any configuration.
  qz::CurlTransport transport(
      std::string_view(qz::build::root_certs_pem, qz::build::root_certs_pem_size));
  qz::ApiClient server(transport, qz::build::SERVER_BASE_URL);
  qz::platform::Disk disk;
  auto result = run(console, server, disk);
  if (result.has_value()) return 0;
  console.err("\nSomething went wrong: " + result.error().text + "\n");
  qz::wait_for_enter(console);
  console.flush();
  return 1;
}
