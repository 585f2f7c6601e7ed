// The statement a player confirms before playing.
#pragma once
#include <string_view>

#include "base/result.h"
#include "console/console.h"

namespace qz {

// Shows the statement (indented by four spaces, between empty lines) and asks "Type Y to
// confirm: ". Gives true when the answer is yes by is_yes, false for any other answer.
Result<bool> ask_statement(Console& console, std::string_view statement);

}  // namespace qz
