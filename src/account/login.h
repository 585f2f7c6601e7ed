// The account step of a run: a silent login from the stored credentials, or the dialogue that
// logs a player in or signs a new player up; every pair of credentials is proved with one
// authorized request before it is stored.
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"
#include "console/console.h"
#include "platform/file_system.h"
#include "server/api_client.h"

namespace qz {

// Asks for an account name until one is 3-16 ASCII letters or digits; Enter takes the default
// (which is tested like a typed name). Error: that of the question.
Result<std::string> ask_account_name(Console& console, std::string_view default_name);

// The account step. On success the credentials stay set in the API client for the rest of the
// run; an error ends the run. The stored credentials are written through files.
Result<void> log_in_or_sign_up(ApiClient& api, Console& console, platform::FileSystem& files,
                               const std::string& install_dir);

}  // namespace qz
