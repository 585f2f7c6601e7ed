// UTF-8 <-> the UTF-16 wide strings of the Windows calls (wchar_t is 16 bits there). Included only
// by the Windows implementations.
#pragma once
#include <string>
#include <string_view>

#include "base/text.h"

namespace qz::platform {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string utf16 = to_utf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

inline std::string narrow(std::wstring_view utf16) {
  return from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace qz::platform
