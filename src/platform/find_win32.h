// Listing one folder through the Windows find calls. Included only by the Windows
// implementations.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {

// Calls take(entry) for each entry of a folder but "." and "..", from one listing: the basic
// information level (no short names) fetched in large batches. A missing folder lists nothing.
template <class Take>
Result<void> for_each_in_folder(const std::string& path, Take take) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(wide_path(join(path, "*")).c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return ok();
    return last_file_error();
  }
  DWORD failure = ERROR_NO_MORE_FILES;
  do {
    const std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..") take(data);
  } while (FindNextFileW(find, &data) || (failure = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(find);
  if (failure != ERROR_NO_MORE_FILES) return file_error(failure);
  return ok();
}

}  // namespace qz::platform
