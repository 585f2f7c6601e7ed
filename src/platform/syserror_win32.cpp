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
  std::string text;
  if (length == 0) {
    const DWORD failure = GetLastError();
    text = "OS Error ";
    text += std::to_string(code);
    text += " (FormatMessageW() returned error ";
    text += std::to_string(failure);
    text += ")";
    return text;
  }
  const std::string message = narrow(std::wstring_view(buffer, length));
  text = trim_white_space(message);
  text += " (os error ";
  text += std::to_string(code);
  text += ")";
  return text;
}

std::string last_system_error_text() {
  return system_error_text(GetLastError());
}

Error file_error(std::uint32_t code) {
  Error error{system_error_text(code)};
  // What a virus scanner or an indexer that has the file open causes: opened without sharing
  // (sharing violation), a locked range, or a delete or rename refused while its handle is open
  // (access denied). They let go within a second or so.
  error.file_held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                    code == ERROR_ACCESS_DENIED;
  return error;
}

Error last_file_error() {
  return file_error(GetLastError());
}

Error held_file_error() {
  return file_error(ERROR_SHARING_VIOLATION);
}

}  // namespace qz::platform
