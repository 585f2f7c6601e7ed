// The sentence for the player that a refused request may carry: the string member `message`
// of a JSON object body.
#pragma once
#include <optional>
#include <string>

#include "server/api_client.h"

namespace qz {

// Reads the refusal's body; nothing when there is no reply, no JSON object, or no string
// member `message`.
std::optional<std::string> server_message(RequestFailure& failure);

}  // namespace qz
