// Which folders on a file's way the publisher's relative opens enter on Windows, as a rule over the
// attributes Windows gives for an open folder (FILE_ATTRIBUTE_TAG_INFO's FileAttributes): portable,
// so that it is tested on every build with the attributes that Windows gives a junction.
#pragma once
#include <cstdint>

namespace qz::platform {

inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

// A folder, and no reparse point of any kind: a junction and a directory symbolic link are both
// folders that carry the reparse-point attribute, and so are folders that a file-system filter
// redirects.
constexpr bool may_enter_folder(std::uint32_t attributes) {
  return (attributes & ATTRIBUTE_DIRECTORY) && !(attributes & ATTRIBUTE_REPARSE_POINT);
}

}  // namespace qz::platform
