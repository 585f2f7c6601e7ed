// Putting what a program wrote on the disk, and letting other users read it: what the publisher
// needs before a release is served.
#pragma once
#include <string>

#include "base/result.h"

namespace qz::platform {

// Puts a folder's own entries (names made, renamed or removed in it) on the disk: fsync of the
// folder on POSIX. NTFS writes its name changes through its journal, and Windows has no call that
// flushes one folder: nothing to do there.
Result<void> sync_folder(const std::string& folder);

// Lets every user read the file, or list and enter the folder (a web server's user): POSIX adds
// the read bits, and for a folder the search bits, for group and others. On Windows a new file
// takes its folder's permissions: nothing to do.
Result<void> share_for_reading(const std::string& path);

// Why a user other than the owner and the group (a web server's, say) cannot read the file
// through the path, links followed: the first folder on the way that others may not enter, or the
// file itself; "" when they can. POSIX looks at the mode bits for others only (a group or an access
// list may still let a given user in). On Windows the folders' access lists decide, which are not
// looked at: "".
std::string why_others_cannot_read(const std::string& path);

}  // namespace qz::platform
