// The HD pack's marker file. Its presence, as any kind of file-system entry, means that every
// file of the pack was verified: a download run that touches "hd/" deletes it first, and the HD
// step fetches it last.
#pragma once
#include <string_view>

#include "base/text.h"
#include "format/file_area.h"

namespace qz {

// A list path names the marker without regard to letter case.
inline bool is_hd_marker(std::string_view path) {
  return equals_ignoring_ascii_case(path, HD_MARKER);
}

}  // namespace qz
