// The statement that a player confirms before the game is downloaded or played: its record, the
// built-in fallback, and the statement step of a run.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "console/console.h"
#include "server/api_client.h"

namespace qz {

struct Statement {
  std::string text;  // exactly as received, not trimmed
  std::uint32_t version = 0;
};

// Used whenever the server gives no usable statement.
inline constexpr std::string_view BUILTIN_STATEMENT_TEXT =
    "I own and have legal access to World of Warcraft and Call of Duty: Modern Warfare 2 (2009).";
inline constexpr std::uint32_t BUILTIN_STATEMENT_VERSION = 1;
Statement builtin_statement();

inline constexpr std::string_view NOT_CONFIRMED_TEXT =
    "the game can't be downloaded or played without confirming that statement";

// A statement from a JSON object with a string `text` (not only white space) and an unsigned
// integer `version`; otherwise the built-in one. A version of 2^32 or more becomes 1.
Statement read_statement(const nlohmann::json& value);

// The statement step: asks the server whether the account has confirmed its current statement
// and, when not, shows it, asks for "Y" and reports the confirmation. When the server has no
// statement service (404), the built-in statement's confirmation is kept in "attestation.txt".
Result<void> ensure_statement_confirmed(ApiClient& api, Console& console,
                                        const std::string& install_dir);

}  // namespace qz
