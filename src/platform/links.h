// Second names for files and folders, for the publisher's release folders.
#pragma once
#include <string>

#include "base/result.h"

namespace qz::platform {

// Gives an existing file another name on the same volume: both names are one file.
Result<void> make_hard_link(const std::string& existing, const std::string& link);

// Makes `link` a symbolic link to the folder `target`, written as given (a path relative to the
// link's own folder stays relative). On Windows a directory symbolic link, which needs the
// symbolic-link privilege or developer mode.
Result<void> make_folder_link(const std::string& target, const std::string& link);

}  // namespace qz::platform
