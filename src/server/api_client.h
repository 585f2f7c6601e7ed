// The one way in which the launcher talks to the game server: builds every request with the
// settings of its kind, holds the Authorization value, sends JSON bodies, reads JSON replies
// and turns a failed request into the launcher's error text.
#pragma once
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "server/http.h"

namespace qz {

enum class RequestKind {
  SignupOptions,          // GET  /api/signup-info
  AccountCreation,        // POST /api/signup
  StatementState,         // GET  /api/attest
  StatementConfirmation,  // POST /api/attest
  CrashReport,            // POST /api/crash
};

// A request built by the client, ready to send; the caller may add headers.
struct ApiRequest {
  HttpRequest http;
};

// A failed request: a refusal (status 400 or more, with the reply whose body can still be read)
// or no answer (status and reply empty).
struct RequestFailure {
  std::optional<int> status;
  std::unique_ptr<HttpReply> reply;
  // The client's description: for a refusal URL + ": status code " + S
  // [+ " (redirected from " + first URL + ")"]; otherwise the transport's description.
  std::string description;
};

using SendResult = Result<std::unique_ptr<HttpReply>, RequestFailure>;

// The three texts that callers compare byte for byte.
inline constexpr std::string_view WRONG_CREDENTIALS_TEXT =
    "Wrong account name or password, or no account yet: make one when the launcher asks";
inline constexpr std::string_view DOWNLOAD_REFUSED_TEXT =
    "the server refused the download (it may be mid-update); try again in a few minutes";
inline constexpr std::string_view TOO_MANY_TRIES_TEXT =
    "too many wrong passwords from your address; wait 15 minutes and run the launcher again";

class ApiClient {
 public:
  // base_url: https:// + host, no trailing "/" (the build setting in normal use).
  ApiClient(HttpTransport& transport, std::string base_url);

  // GET or HEAD of base URL + "/files/" + the encoded path, authorized.
  ApiRequest file_request(std::string_view method, std::string_view path) const;
  // The request of one of the API kinds, authorized where the kind says so.
  ApiRequest api_request(RequestKind kind) const;

  // Sends a request without a body; follows up to 5 redirects (without Authorization).
  SendResult send_request(const ApiRequest& request);
  // Writes value as compact JSON (members in byte order) and sends it; Content-Type
  // "application/json" unless the caller set one.
  SendResult send_with_json(ApiRequest request, const nlohmann::json& value);

  void set_credentials(std::string_view account, std::string_view password);
  std::string authorization_value() const;

  const std::string& base_url() const { return base_url_; }

 private:
  SendResult send(HttpRequest request);

  HttpTransport& transport_;
  std::string base_url_;
  mutable std::shared_mutex lock_;
  std::string authorization_;
};

// The URL path for a file path: split at "/" and "\", each part percent-encoded over its UTF-8
// bytes (all but A-Z a-z 0-9 - . _ ~), joined with "/".
std::string encode_file_path(std::string_view path);

// Compact JSON with members in byte order, the escapes of the launcher's bodies.
std::string to_compact_json(const nlohmann::json& value);

// The most that a JSON reply (sign-up options, statement, crash answer, a refusal's message) may
// hold; none of them needs a fraction of it.
inline constexpr std::size_t MAX_JSON_REPLY = 1 << 20;

// Reads the whole body and parses it as one JSON value. Error: the reader's fault text
// (ending " at line L column C" where a place is known), the body's read error, or
// TOO_LONG_REPLY_TEXT for a body longer than MAX_JSON_REPLY, which is not read further.
Result<nlohmann::json> read_json_reply(HttpReply& reply);

// The launcher's error text for a failed request.
std::string describe_failure(const RequestFailure& failure);

// "can't reach the server: " + the client's description.
std::string cant_reach_text(const RequestFailure& failure);

}  // namespace qz
