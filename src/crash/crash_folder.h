// The crash folder: finding the crash files in it, and archiving handled ones into its "old"
// folder, which keeps the last ten entries.
#pragma once
#include <string>
#include <vector>

#include "crash/crash_files.h"

namespace qz {

inline constexpr std::size_t ARCHIVE_KEEPS = 10;

// The plain files named crash-N.txt / crash-N.dmp (N decimal digits that fit in 64 bits, leading
// zeros allowed; lower-case extension), grouped by N and sorted by N, lowest first. A folder that
// cannot be listed gives an empty list.
std::vector<CrashFiles> scan_crash_folder(const std::string& folder);

// Moves the entry's files into the archive folder (created when missing), replacing files of the
// same name there; a file that cannot be moved is deleted instead. Failures are ignored.
void archive_crash(const CrashFiles& entry, const std::string& archive_folder);

// Deletes the files of the lowest-numbered entries until the archive holds ten. Failures are
// ignored.
void prune_archive(const std::string& archive_folder);

}  // namespace qz
