// The player's answer to whether crash reports may be sent, asked once and kept in
// crash-reports.txt in the install folder ("yes" or "no").
#pragma once
#include <string>

#include "console/console.h"

namespace qz {

// True when reports may be sent. Asks the player when the file holds neither answer; an answer
// that cannot be read refuses for this call only, without writing anything.
bool settle_crash_consent(Console& console, const std::string& install_dir);

}  // namespace qz
