// Rules of Windows paths that are pure text: which paths are absolute, the long (\\?\) form that
// lifts the classic length limit, and the folders of a PATH value that a program may come from.
// Kept here so that they are tested on every build.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// A drive path with its root ("C:\..." or "C:/...") or a UNC path ("\\server\share..."). Paths
// relative to the working folder ("bin", ".\bin"), to the current drive's root ("\bin") or to a
// drive's working folder ("C:bin") are not absolute.
bool is_absolute_windows_path(std::string_view path);

// Paths of this many UTF-16 units or more are handed to Windows in the long form. CreateDirectoryW
// stops at 248 (MAX_PATH less room for an 8.3 name), the other file calls at MAX_PATH, 260.
inline constexpr std::size_t CLASSIC_PATH_LIMIT = 248;

// The path as Windows file calls take it whatever its length: below the classic limit, unchanged;
// at or above it, an absolute path in the long form, which Windows reads without any clean-up of
// its own, so the clean-up is done here as GetFullPathNameW would: "/" becomes "\", empty and "."
// components go, ".." removes the component before it (never the drive or the share), each name
// loses the trailing dots and spaces that Windows drops (windows_clean_name: "x.bin." is
// "x.bin" in a short and in a deep folder alike), and no separator ends it. "C:\a\.\b" gives
// "\\?\C:\a\b", "\\server\share\a" gives
// "\\?\UNC\server\share\a". Paths already in a device form ("\\?\", "\\.\") and paths that are not
// absolute are left as they are.
std::string long_path_form(std::string_view path);

// The folders of a Windows PATH value in which a program is looked for, in order: the entries
// between semicolons, one in quotation marks taken without them, and only the absolute ones.
// Relative entries (".", "bin", an empty entry) are skipped, so that neither the working folder
// nor the folder the launcher was started from (its Downloads folder, on a first run) can supply
// the program.
std::vector<std::string> windows_search_folders(std::string_view path_value);

}  // namespace qz
