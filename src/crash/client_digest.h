// The installed game client's SHA-256 as state.json records it, for crash reports.
#pragma once
#include <string>

namespace qz {

// files["client/corvale-mw2.exe"].sha256 from state.json in the install folder, found by a plain
// walk through the JSON (a document that the strict state reader would refuse still serves);
// the empty text when anything on the way is missing or of another type.
std::string read_client_digest(const std::string& install_dir);

}  // namespace qz
