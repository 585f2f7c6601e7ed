// Who owns a file or folder. A folder that another user of the machine made (any signed-in user may
// create folders at the root of a Windows drive) must not be trusted as the player's own.
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"

namespace qz::platform {

// The owners, besides the player, that no other user of the machine can be: the well-known SIDs
// of the Administrators group and of the LocalSystem account.
inline constexpr std::string_view ADMINISTRATORS_SID = "S-1-5-32-544";
inline constexpr std::string_view SYSTEM_SID = "S-1-5-18";

// Whether an owner, given as a SID in its text form ("S-1-5-..."), is the user the launcher runs
// as (user_sid), the Administrators group or SYSTEM. An empty SID is nobody.
bool is_user_or_system_sid(std::string_view owner_sid, std::string_view user_sid);

// Whether a file or folder (the link itself, where the path is one) belongs to the user the
// launcher runs as or to the system: on Windows its owner passes is_user_or_system_sid; in the
// POSIX stand-in its owner is that user or root.
Result<bool> is_owned_by_user_or_system(const std::string& path);

// Whether users other than the file's owner, the Administrators group and SYSTEM may read the
// file (a private key must not be): on Windows a read right that its access list grants to any
// other SID, or an access list that is missing (everyone may do anything); in the POSIX stand-in
// a read bit for group or others.
Result<bool> others_may_read(const std::string& path);

}  // namespace qz::platform
