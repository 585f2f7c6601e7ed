// Brings the files of a plan from the server into the install folder: each is streamed into a
// ".part" file beside its place (resumed with a range request when one is there), hashed as it is
// written, checked against the file list's digest and only then installed and recorded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "console/console.h"
#include "format/manifest.h"
#include "platform/file_system.h"
#include "server/api_client.h"
#include "update/timing.h"

namespace qz {

// The sum of the entries' sizes, held at the largest 64-bit value rather than wrapping around:
// the sizes of a hostile list can add up past it.
std::uint64_t total_size(const std::vector<Entry>& entries);

// Downloads, verifies and installs the plan's files in order, printing the "Downloading" line and
// the progress line. Transient failures are retried after 2, 4, 6, 8 and 10 seconds; refusals
// (401, 403, 429) and damaged files stop the run at once. Files completed before an error stay
// installed and recorded; the failing file's ".part" stays for a later resume unless it was
// damaged.
Result<void> download_files(const std::string& install_dir, const std::vector<Entry>& plan,
                            ApiClient& api, Console& console, platform::FileSystem& files,
                            Timing& timing = system_timing());

}  // namespace qz
