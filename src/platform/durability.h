// Putting what a program wrote on the disk, and letting other users read it: what the publisher
// needs before a release is served.
#pragma once
#include <string>

#include "base/result.h"

namespace qz::platform {

// Puts on the disk every file written under the folder, with their names: one syncfs of the
// folder's file system on POSIX; on Windows each file under it is flushed.
Result<void> flush_tree(const std::string& folder);

// Puts a folder's own entries (names made, renamed or removed in it) on the disk: fsync of the
// folder on POSIX. NTFS writes its name changes through its journal, and Windows has no call that
// flushes one folder: nothing to do there.
Result<void> sync_folder(const std::string& folder);

// Lets every user read the file, or list and enter the folder (a web server's user): POSIX adds
// the read bits, and for a folder the search bits, for group and others. On Windows a new file
// takes its folder's permissions: nothing to do.
Result<void> share_for_reading(const std::string& path);

}  // namespace qz::platform
