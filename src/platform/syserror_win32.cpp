#include <windows.h>

#include "base/text.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {

std::string system_error_text(std::uint32_t code) {
  wchar_t buffer[2048];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  if (length == 0) {
    const DWORD failure = GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(failure) + ")";
  }
  const std::string message = narrow(std::wstring_view(buffer, length));
  return std::string(trim_white_space(message)) + " (os error " + std::to_string(code) + ")";
}

std::string last_system_error_text() {
  return system_error_text(GetLastError());
}

}  // namespace qz::platform
