// Deciding which files of a file list must be fetched, from metadata and the recorded state only.
#pragma once
#include <string>
#include <vector>

#include "base/result.h"
#include "format/manifest.h"

namespace qz {

// The entries to fetch, in the list's order. An entry is left out only when its file exists with
// the entry's size and "state.json" records that size, the file's last-write second and the
// entry's digest text. No file content is read. Error: the refusal of the first path that
// refused_paths refuses (one that could leave the install folder, a device, or a second name of
// an earlier path's file); then nothing is returned for any entry.
Result<std::vector<Entry>> plan_files(const std::string& install_dir,
                                      const std::vector<Entry>& entries);

}  // namespace qz
