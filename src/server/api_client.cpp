/*
 * Builds requests for the game server and sends them through the transport. A request takes its
 * limits and its Authorization value when it is built; both public send methods then end in one
 * private send, which follows redirects and sorts the outcome into a reply or a RequestFailure.
 * The failure text functions turn that failure into what the user reads. The credentials are the
 * only state that changes after construction, and a shared lock guards them.
 */
#include "server/api_client.h"

#include <mutex>

#include "base/base64.h"
#include "server/http_url.h"

namespace qz {
namespace {

using std::chrono::seconds;

constexpr int MAX_REDIRECTS = 5;
constexpr std::string_view AUTHORIZATION = "Authorization";

struct KindSettings {
  std::string_view method;
  std::string_view path;
  bool authorized;
  seconds connect_timeout;
  std::optional<seconds> read_timeout;
  std::optional<seconds> total_timeout;
};

KindSettings settings_of(RequestKind kind) {
  switch (kind) {
    case RequestKind::SignupOptions:
      return {"GET", "/api/signup-info", false, seconds{10}, seconds{10}, std::nullopt};
    case RequestKind::AccountCreation:
      return {"POST", "/api/signup", false, seconds{20}, seconds{30}, std::nullopt};
    case RequestKind::StatementState:
      return {"GET", "/api/attest", true, seconds{20}, seconds{30}, std::nullopt};
    case RequestKind::StatementConfirmation:
      return {"POST", "/api/attest", true, seconds{20}, seconds{30}, std::nullopt};
    case RequestKind::CrashReport:
      // This kind limits the whole exchange to 180 seconds instead of setting a read timeout.
      return {"POST", "/api/crash", true, seconds{20}, std::nullopt, seconds{180}};
  }
  return {};
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool is_redirect(int status) {
  // Other 3xx statuses, such as 304, are not followed and reach the caller as replies.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request that follows a redirect: never with Authorization; 303 asks for the new place
// with GET (HEAD stays HEAD), every other redirect keeps the method and the body.
HttpRequest redirected(HttpRequest request, int status, std::string url) {
  request.url = std::move(url);
  // The credentials are dropped on every redirect, even one to the same host, since the new place
  // may be another server.
  remove_header(request.headers, AUTHORIZATION);
  if (status == 303 && request.method != "HEAD") {
    // A GET carries no body here, so the body goes and so does the Content-Type that described it.
    request.method = "GET";
    request.body.reset();
    remove_header(request.headers, "Content-Type");
  }
  return request;
}

}  // namespace

ApiClient::ApiClient(HttpTransport& transport, std::string base_url)
    : transport_(transport), base_url_(std::move(base_url)) {}

std::string encode_file_path(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    // Plain char may be signed; without the cast, a byte from 0x80 up could give a negative index
    // into hex.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\') {
      out += '/';
    } else if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: a space, 0x20,
      // becomes "%20", and the two bytes of "é" become "%C3%A9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

ApiRequest ApiClient::file_request(std::string_view method, std::string_view path) const {
  HttpRequest http;
  http.method = std::string(method);
  http.url = base_url_ + "/files/" + encode_file_path(path);
  // The value is copied in now, so later credentials do not change a request already built. Before
  // set_credentials it is empty, and the header is still added.
  http.headers.emplace_back(AUTHORIZATION, authorization_value());
  http.connect_timeout = seconds{20};
  http.read_timeout = seconds{60};
  return {std::move(http)};
}

ApiRequest ApiClient::api_request(RequestKind kind) const {
  const KindSettings settings = settings_of(kind);
  HttpRequest http;
  http.method = std::string(settings.method);
  http.url = base_url_ + std::string(settings.path);
  if (settings.authorized) http.headers.emplace_back(AUTHORIZATION, authorization_value());
  http.connect_timeout = settings.connect_timeout;
  http.read_timeout = settings.read_timeout;
  http.total_timeout = settings.total_timeout;
  return {std::move(http)};
}

SendResult ApiClient::send_request(const ApiRequest& request) {
  return send(request.http);
}

SendResult ApiClient::send_with_json(ApiRequest request, const nlohmann::json& value) {
  if (!find_header(request.http.headers, "Content-Type")) {
    request.http.headers.emplace_back("Content-Type", "application/json");
  }
  request.http.body = to_compact_json(value);
  return send(std::move(request.http));
}

SendResult ApiClient::send(HttpRequest request) {
  const std::string first_url = request.url;
  // The count is of redirects already followed: five are followed, so at most six requests go out,
  // and a sixth redirect is a failure.
  for (int redirects = 0;; ++redirects) {
    auto sent = transport_.send(request);
    if (!sent.has_value()) return RequestFailure{std::nullopt, nullptr, sent.error().text};
    std::unique_ptr<HttpReply> reply = std::move(sent).value();
    const int status = reply->status();
    const auto location = find_header(reply->headers(), "Location");
    if (is_redirect(status) && location) {
      if (redirects == MAX_REDIRECTS) {
        return RequestFailure{std::nullopt, nullptr,
                              first_url + ": Too Many Redirects: more than " +
                                  std::to_string(MAX_REDIRECTS) + " redirects in a row"};
      }
      // A relative Location is resolved against the URL just asked, not the first one, and before
      // redirected takes the request over.
      std::string target = resolve_url(request.url, *location);
      request = redirected(std::move(request), status, std::move(target));
      continue;
    }
    // A redirect status without a Location also ends here and is returned as a reply.
    if (status < 400) return reply;
    std::string description = request.url + ": status code " + std::to_string(status);
    if (redirects > 0) description += " (redirected from " + first_url + ")";
    // The reply goes along with the failure so that the caller can still read the server's message
    // from its body.
    return RequestFailure{status, std::move(reply), std::move(description)};
  }
}

void ApiClient::set_credentials(std::string_view account, std::string_view password) {
  std::string value = "Basic " + base64_encode(std::string(account) + ":" + std::string(password));
  // The value is built before the lock is taken, so readers wait only for the move.
  std::unique_lock lock(lock_);
  authorization_ = std::move(value);
}

std::string ApiClient::authorization_value() const {
  // Readers share the lock and get a copy, which stays valid when the credentials are replaced.
  std::shared_lock lock(lock_);
  return authorization_;
}

std::string cant_reach_text(const RequestFailure& failure) {
  return "can't reach the server: " + failure.description;
}

std::string describe_failure(const RequestFailure& failure) {
  // An empty status equals none of these numbers, so a request that got no answer falls through to
  // the last line.
  if (failure.status == 401) return std::string(WRONG_CREDENTIALS_TEXT);
  if (failure.status == 403) return std::string(DOWNLOAD_REFUSED_TEXT);
  if (failure.status == 429) return std::string(TOO_MANY_TRIES_TEXT);
  return cant_reach_text(failure);
}

}  // namespace qz
