// Test program: makes one request through the API client over the real transport, with the
// build's base URL and trusted roots, and prints what came of it.
//
//   http_probe [--credentials NAME:PASSWORD] [--json VALUE] [--header NAME:VALUE]... REQUEST
//   REQUEST: signup-options | account-creation | statement-state | statement-confirmation |
//            crash-report | GET:PATH | HEAD:PATH
//
// Output: "reply S\n" then "body N\n" and the N body bytes (or "body error: TEXT\n");
// "refused S\n" or "no answer\n", then the launcher's text for the failure and "\n".
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/console.h"
#include "server/api_client.h"
#include "server/curl_transport.h"

namespace {

// Bytes as they are: no line-end translation on any platform.
void print(const std::string& text) {
  qz::platform::write_stdout(text);
}

std::optional<qz::ApiRequest> build(const qz::ApiClient& client, const std::string& name) {
  static const std::map<std::string, qz::RequestKind> kinds = {
      {"signup-options", qz::RequestKind::SignupOptions},
      {"account-creation", qz::RequestKind::AccountCreation},
      {"statement-state", qz::RequestKind::StatementState},
      {"statement-confirmation", qz::RequestKind::StatementConfirmation},
      {"crash-report", qz::RequestKind::CrashReport},
  };
  if (const auto kind = kinds.find(name); kind != kinds.end()) {
    return client.api_request(kind->second);
  }
  for (const std::string method : {"GET", "HEAD"}) {
    if (name.starts_with(method + ":")) {
      return client.file_request(method, name.substr(method.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  qz::CurlTransport transport(
      std::string_view(qz::build::root_certs_pem, qz::build::root_certs_pem_size));
  qz::ApiClient client(transport, qz::build::SERVER_BASE_URL);
  std::optional<std::string> json;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  std::string request_name;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--credentials" && has_value) {
      const std::string pair = argv[++i];
      const auto colon = pair.find(':');
      client.set_credentials(pair.substr(0, colon),
                             colon == std::string::npos ? "" : pair.substr(colon + 1));
    } else if (arg == "--json" && has_value) {
      json = argv[++i];
    } else if (arg == "--header" && has_value) {
      const std::string header = argv[++i];
      const auto colon = header.find(':');
      extra_headers.emplace_back(header.substr(0, colon), header.substr(colon + 1));
    } else {
      request_name = arg;
    }
  }
  auto request = build(client, request_name);
  if (!request) {
    std::fputs("usage: http_probe [--credentials N:P] [--json V] [--header N:V] REQUEST\n", stderr);
    return 2;
  }
  for (auto& [name, value] : extra_headers) qz::set_header(request->http.headers, name, value);

  const auto value = nlohmann::json::parse(json.value_or("null"), nullptr, false);
  if (value.is_discarded()) {
    std::fputs("http_probe: --json is not JSON\n", stderr);
    return 2;
  }
  qz::SendResult sent =
      json ? client.send_with_json(std::move(*request), value) : client.send_request(*request);
  if (!sent.has_value()) {
    const qz::RequestFailure& failure = sent.error();
    print(failure.status ? "refused " + std::to_string(*failure.status) + "\n" : "no answer\n");
    print(qz::describe_failure(failure) + "\n");
    qz::platform::flush_stdout();
    return 0;
  }
  qz::HttpReply& reply = **sent;
  print("reply " + std::to_string(reply.status()) + "\n");
  auto body = qz::read_whole_body(reply);
  if (!body.has_value()) {
    print("body error: " + body.error().text + "\n");
  } else {
    print("body " + std::to_string(body->size()) + "\n" + *body);
  }
  qz::platform::flush_stdout();
  return 0;
}
