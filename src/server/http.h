// One HTTP exchange, as the API client needs it: a request description in; the status and
// headers back once they have arrived; then the body, read by the caller in pieces.
// The transport follows no redirects (the API client does) and decodes gzip/x-gzip bodies.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace qz {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (compared without regard to ASCII case).
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// Gives the first header of that name (ASCII case ignored) the value, or adds the header.
void set_header(Headers& headers, std::string_view name, std::string value);

// Removes every header of that name (ASCII case ignored).
void remove_header(Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method;  // "GET", "HEAD" or "POST"
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::chrono::seconds connect_timeout{20};
  // Longest single wait for data (status line, headers, body); nothing: no limit.
  std::optional<std::chrono::seconds> read_timeout;
  // Deadline for the whole exchange; nothing: no deadline.
  std::optional<std::chrono::seconds> total_timeout;
};

class HttpReply {
 public:
  virtual ~HttpReply() = default;
  virtual int status() const = 0;
  virtual const Headers& headers() const = 0;
  // Reads the next piece of the (decoded) body, at most size bytes; 0 at its end.
  // Error: the client's description of the failure (time-out, connection lost, ...).
  virtual Result<std::size_t> read_body(char* buffer, std::size_t size) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request and returns once the status and headers have arrived.
  // Error (no answer): the client's description, "URL: Kind: detail: system error".
  virtual Result<std::unique_ptr<HttpReply>> send(const HttpRequest& request) = 0;
};

// Reads the rest of a reply's body, which may hold at most limit bytes: reading stops at the
// first byte beyond them. Error: the body's read error, or TOO_LONG_REPLY_TEXT.
Result<std::string> read_whole_body(HttpReply& reply, std::size_t limit = SIZE_MAX);

inline constexpr std::string_view TOO_LONG_REPLY_TEXT = "the reply is too long to be read";

}  // namespace qz
