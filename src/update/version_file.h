// "version.txt" in the install folder: the version that the last update check announced.
#pragma once
#include <string>

namespace qz {

// Writes the version text to "version.txt", nothing added; a failure is ignored.
void write_version(const std::string& install_dir, const std::string& version);

}  // namespace qz
