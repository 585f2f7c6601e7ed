// The optional HD pack: higher-resolution files listed in "hd-manifest.json", offered once, kept
// up to date silently after it was installed, and remembered as declined in "hd-declined.txt".
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "console/console.h"
#include "format/manifest.h"
#include "platform/file_system.h"
#include "server/api_client.h"
#include "update/hd_marker.h"
#include "update/timing.h"

namespace qz {

inline constexpr std::string_view HD_DECLINED_FILE = "hd-declined.txt";
// Brings the offer back after a no; compared exactly with each command-line argument.
inline constexpr std::string_view HD_SWITCH = "--hd";

// Fetches the HD list, offers the pack when it is not installed (unless declined and "--hd" is
// not among the arguments) and brings missing or changed HD files, marker last. Most failures are
// told to the player and skip the pack for this run; the errors given back are the 401 text of
// the HD list, a failed question, a refused path and the download's 401, 403 and 429 texts.
// `game_list`: the game list this run took, whose serial a signed HD list must carry.
Result<void> update_hd_pack(const std::string& install_dir, const Manifest& game_list,
                            ApiClient& api, Console& console,
                            const std::vector<std::string>& arguments, platform::FileSystem& files,
                            Timing& timing = system_timing());

}  // namespace qz
