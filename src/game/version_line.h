// The version line given to the game: the first line of version.txt, printable ASCII only.
#pragma once
#include <string>

namespace qz {

// The first line of version.txt (up to the first line feed or carriage return) with every
// character outside U+0020..U+007E dropped, at most 64 kept, trimmed. The game version when the
// file cannot be read, is not UTF-8, or gives an empty line.
std::string read_version_line(const std::string& install_dir, const std::string& game_version);

}  // namespace qz
