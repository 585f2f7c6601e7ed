#include "server/server_message.h"

namespace qz {

std::optional<std::string> server_message(RequestFailure& failure) {
  if (!failure.reply) return std::nullopt;
  auto body = read_json_reply(*failure.reply);
  if (!body.has_value() || !body->is_object()) return std::nullopt;
  const auto message = body->find("message");
  if (message == body->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

}  // namespace qz
