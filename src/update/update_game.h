// The update step of a run: fetch the file list, record its version, plan, download and install.
#pragma once
#include <string>

#include "base/result.h"
#include "console/console.h"
#include "format/manifest.h"
#include "platform/file_system.h"
#include "server/api_client.h"
#include "update/timing.h"

namespace qz {

// Prints "Checking for updates...", fetches "manifest.json", writes "version.txt", plans and
// brings every missing or changed file, then tells the player the version. Gives the file list it
// worked from. Errors: the request's failure text, "bad manifest: " + reason, a refused path, or
// the download's error.
Result<Manifest> update_game(const std::string& install_dir, ApiClient& api, Console& console,
                             platform::FileSystem& files, Timing& timing = system_timing());

}  // namespace qz
