// The JSON side of the API client: bodies written compactly in byte order, replies read strictly.
#include "base/text.h"
#include "server/api_client.h"

namespace qz {
namespace {

// nlohmann's message "[json.exception.parse_error.101] parse error at line 2, column 4: what"
// as the launcher's fault text "what at line 2 column 4".
std::string fault_text(const nlohmann::json::exception& e) {
  std::string_view message = e.what();
  if (const auto end = message.find("] "); end != std::string_view::npos) {
    message.remove_prefix(end + 2);
  }
  constexpr std::string_view parse_error = "parse error";
  if (message.starts_with(parse_error)) message.remove_prefix(parse_error.size());
  std::string place;
  constexpr std::string_view at_line = " at line ";
  if (message.starts_with(at_line)) {
    const auto comma = message.find(", column ");
    const auto colon = message.find(": ");
    if (comma != std::string_view::npos && colon != std::string_view::npos && comma < colon) {
      const std::string_view line = message.substr(at_line.size(), comma - at_line.size());
      const std::string_view column = message.substr(comma + 9, colon - comma - 9);
      place = " at line " + std::string(line) + " column " + std::string(column);
      message.remove_prefix(colon);
    }
  }
  if (message.starts_with(": ")) message.remove_prefix(2);
  // The reader quotes what it last read, which may be any bytes the server sent.
  return replace_invalid_utf8(message) + place;
}

}  // namespace

std::string to_compact_json(const nlohmann::json& value) {
  // Objects are std::map with std::string keys: members come out in byte order.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<nlohmann::json> read_json_reply(HttpReply& reply) {
  auto body = read_whole_body(reply, MAX_JSON_REPLY);
  if (!body.has_value()) return std::move(body).error();
  try {
    return nlohmann::json::parse(*body);
  } catch (const nlohmann::json::exception& e) {
    return Error{fault_text(e)};
  }
}

}  // namespace qz
