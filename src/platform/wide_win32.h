// UTF-8 <-> the UTF-16 wide strings of the Windows calls (wchar_t is 16 bits there). Included only
// by the Windows implementations.
#pragma once
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/windows_path.h"

namespace qz::platform {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string utf16 = to_utf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

// A path for the Windows file calls: in the long form when it would reach the classic limit.
inline std::wstring wide_path(std::string_view utf8) {
  return wide(long_path_form(utf8));
}

inline std::string narrow(std::wstring_view utf16) {
  return from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace qz::platform
