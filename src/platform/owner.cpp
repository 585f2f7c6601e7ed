/*
 * Judges SID texts and access masks with no system call: a list passes when no allowing entry that
 * applies to the object gives an outsider a changing right.
 */
#include "platform/owner.h"

#include <algorithm>

namespace qz::platform {

bool is_user_or_system_sid(std::string_view owner_sid, std::string_view user_sid) {
  // Without this, an empty owner would equal an empty user_sid.
  if (owner_sid.empty()) return false;
  return owner_sid == user_sid || owner_sid == ADMINISTRATORS_SID || owner_sid == SYSTEM_SID;
}

bool lets_only_user_or_system_change(const std::vector<PermissionEntry>& entries,
                                     std::string_view user_sid) {
  return std::none_of(entries.begin(), entries.end(), [&](const PermissionEntry& entry) {
    return entry.allows && !entry.inherit_only && (entry.rights & CHANGE_RIGHTS) != 0 &&
           !is_user_or_system_sid(entry.who, user_sid);
  });
}

}  // namespace qz::platform
