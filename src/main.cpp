// Entry point: runs the launcher's steps and shows the one error that ends a run.
#include "base/result.h"
#include "build_config.h"
#include "console/console.h"
#include "server/api_client.h"
#include "server/curl_transport.h"

namespace {

qz::Result<void> run(qz::Console& console, qz::ApiClient& /*server*/) {
  console.out("Vantorra\n\n");
  return qz::Error{"the launcher's steps are not built yet"};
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
  console.flush();
  return 1;
}
