#include "server/http.h"

#include "base/text.h"

namespace qz {

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [header_name, value] : headers) {
    if (equals_ignoring_ascii_case(header_name, name)) return value;
  }
  return std::nullopt;
}

void set_header(Headers& headers, std::string_view name, std::string value) {
  for (auto& [header_name, header_value] : headers) {
    if (equals_ignoring_ascii_case(header_name, name)) {
      header_value = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

void remove_header(Headers& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const auto& header) { return equals_ignoring_ascii_case(header.first, name); });
}

Result<std::string> read_whole_body(HttpReply& reply, std::size_t limit) {
  std::string body;
  char buffer[65536];
  for (;;) {
    auto piece = reply.read_body(buffer, sizeof buffer);
    if (!piece.has_value()) return std::move(piece).error();
    if (*piece == 0) return body;
    if (*piece > limit - body.size()) return Error{std::string(TOO_LONG_REPLY_TEXT)};
    body.append(buffer, *piece);
  }
}

}  // namespace qz
