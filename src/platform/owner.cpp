#include "platform/owner.h"

namespace qz::platform {

bool is_user_or_system_sid(std::string_view owner_sid, std::string_view user_sid) {
  if (owner_sid.empty()) return false;
  return owner_sid == user_sid || owner_sid == ADMINISTRATORS_SID || owner_sid == SYSTEM_SID;
}

}  // namespace qz::platform
