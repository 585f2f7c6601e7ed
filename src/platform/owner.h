// Who may change a file or folder. A folder that another user of the machine made, or may write
// into (any signed-in user may modify folders made below the root of a Windows drive), must not
// be trusted as the player's own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qz::platform {

// The owners, besides the player, that no other user of the machine can be: the well-known SIDs
// of the Administrators group and of the LocalSystem account.
inline constexpr std::string_view ADMINISTRATORS_SID = "S-1-5-32-544";
inline constexpr std::string_view SYSTEM_SID = "S-1-5-18";

// Whether an owner, given as a SID in its text form ("S-1-5-..."), is the user the launcher runs
// as (user_sid), the Administrators group or SYSTEM. An empty SID is nobody.
bool is_user_or_system_sid(std::string_view owner_sid, std::string_view user_sid);

// One entry of a file's or folder's permissions, as Windows keeps them.
struct PermissionEntry {
  std::string who;            // a SID in its text form; empty when it could not be read
  std::uint32_t rights = 0;   // the access mask: FILE_WRITE_DATA, DELETE, GENERIC_ALL, ...
  bool allows = true;         // an allow entry; a deny entry when false
  bool inherit_only = false;  // passed on to what is made below, not applied to the object itself
};

// The rights that change what a file or folder holds, or let the holder take them: write or add a
// file, append or add a folder, delete it or a child, change its permissions or owner.
inline constexpr std::uint32_t CHANGE_RIGHTS = 0x2 | 0x4 | 0x40 | 0x10000 | 0x40000 | 0x80000 |
                                               0x10000000 /* GENERIC_ALL */ |
                                               0x40000000 /* GENERIC_WRITE */;

// Whether no entry lets anyone but the user (user_sid), Administrators or SYSTEM change the object.
// Deny entries are not weighed against allow entries: an allow entry is enough to refuse.
bool lets_only_user_or_system_change(const std::vector<PermissionEntry>& entries,
                                     std::string_view user_sid);

// Whether only the user the launcher runs as or the system may change a file or folder (the link
// itself, where the path is one): on Windows its owner passes is_user_or_system_sid and its
// permissions pass lets_only_user_or_system_change (a missing permission list lets everyone do
// everything); in the POSIX stand-in its owner is that user or root and neither its group nor
// others may write it, unless it is a sticky folder, where they may only add entries of their
// own (a link's own mode bits mean nothing and are not read).
Result<bool> only_user_or_system_may_change(const std::string& path);

// Whether users other than the file's owner, the Administrators group and SYSTEM may read the
// file (a private key must not be): on Windows a read right that its access list grants to any
// other SID, or an access list that is missing (everyone may do anything); in the POSIX stand-in
// a read bit for group or others.
Result<bool> others_may_read(const std::string& path);

}  // namespace qz::platform
