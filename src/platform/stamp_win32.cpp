/*
 * Fills a FileStamp from an open Windows handle with two queries: the first gives size, volume and
 * file index, the second the change time, which the first lacks. Both must succeed, or the
 * system's error is returned.
 */
#include "platform/stamp_win32.h"

#include "platform/syserror.h"

namespace qz::platform {
namespace {

std::uint64_t join_halves(DWORD high, DWORD low) {
  // Widened before the shift, since moving a 32-bit DWORD by 32 is undefined: high 1 and low 5
  // give 4294967301.
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// FILETIME and FILE_BASIC_INFO count 100 ns ticks since 1601-01-01.
std::int64_t unix_nanoseconds(std::int64_t ticks) {
  constexpr std::int64_t TICKS_AT_1970 = 116444736000000000LL;
  return (ticks - TICKS_AT_1970) * 100;
}

}  // namespace

Result<FileStamp> stamp_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return last_file_error();
  }
  FileStamp stamp;
  stamp.size = join_halves(info.nFileSizeHigh, info.nFileSizeLow);
  stamp.modified_ns = unix_nanoseconds(basic.LastWriteTime.QuadPart);
  stamp.changed_ns = unix_nanoseconds(basic.ChangeTime.QuadPart);
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.file_id = join_halves(info.nFileIndexHigh, info.nFileIndexLow);
  return stamp;
}

}  // namespace qz::platform
