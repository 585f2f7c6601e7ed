// Sends one crash entry to the game server and says how that went.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "crash/crash_files.h"
#include "server/api_client.h"

namespace qz {

struct UploadOutcome {
  enum class Kind {
    Sent,         // text: the report's id, possibly empty
    Rejected,     // text: the reason
    Unreachable,  // text: the reason; the entry stays for the next run
  };
  Kind kind;
  std::string text;
};

// Assembles the entry and posts it to /api/crash with the Authorization value given (sent even
// when empty). Never fails otherwise and prints nothing.
UploadOutcome send_crash_report(ApiClient& api, const std::string& authorization,
                                const CrashFiles& entry, const std::string& game_version,
                                const std::string& client_digest,
                                std::optional<std::uint32_t> exit_code);

}  // namespace qz
