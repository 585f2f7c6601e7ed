// Telling the launcher's own files and folders in the install folder (file_area.h) from a list's
// paths, as Windows compares names.
#pragma once
#include <optional>
#include <string_view>

#include "format/file_area.h"

namespace qz {

// The launcher's file that the path's first name is on Windows (in any letter case, with the
// trailing dots and spaces that Windows drops), or nothing.
std::optional<std::string_view> launcher_file_of(std::string_view path);

}  // namespace qz
