// One launcher at a time in an install folder: a second one (the desktop shortcut started twice)
// ends before it touches anything there.
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/single_instance.h"

namespace qz {

inline constexpr std::string_view ALREADY_RUNNING_TEXT =
    "Vantorra is already running in another window";

// Takes the install folder for this run; the guard is held until it is destroyed. Errors:
// ALREADY_RUNNING_TEXT while another launcher holds it; "can't check for another launcher: " +
// system text.
Result<platform::InstanceGuard> claim_install_dir(const std::string& install_dir);

}  // namespace qz
