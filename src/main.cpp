// Entry point and `run`: the fixed order of a run's steps, and the one place where the error that
// ends a run is shown.
#include "base/result.h"
#include "build_config.h"
#include "console/ask_line.h"
#include "console/console.h"
#include "install/install_dir.h"
#include "install/self_install.h"
#include "platform/fs.h"
#include "server/api_client.h"
#include "server/curl_transport.h"

namespace {

qz::Result<void> run(qz::Console& console, qz::ApiClient& /*server*/) {
  console.out("Vantorra\n\n");
  auto install_dir = qz::locate_install_dir();
  if (!install_dir.has_value()) return install_dir.error();
  qz::remove_old_launcher(*install_dir);
  if (auto installed = qz::self_install(console, *install_dir); !installed.has_value()) {
    return installed.error();
  }
  // A left-over invite code is never used again; a failure to delete it is ignored.
  (void)qz::platform::remove_file(qz::platform::join(*install_dir, "invite.txt"));

  return qz::Error{"the account and update step is not built yet"};
}

}  // namespace

int main() {
  qz::SystemConsole console;
  qz::CurlTransport transport(
      std::string_view(qz::build::root_certs_pem, qz::build::root_certs_pem_size));
  qz::ApiClient server(transport, qz::build::SERVER_BASE_URL);
  auto result = run(console, server);
  if (result.has_value()) return 0;
  console.err("\nSomething went wrong: " + result.error().text + "\n");
  qz::wait_for_enter(console);
  console.flush();
  return 1;
}
