#include <windows.h>

#include "platform/sha256.h"
#include "platform/single_instance.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {

Result<std::optional<InstanceGuard>> InstanceGuard::take(const std::string& folder) {
  // One name per install folder, in the session's namespace; a path may not appear in a name.
  Sha256 sha;
  sha.update(folder);
  const std::wstring name = wide("Local\\Vantorra-launcher-" + sha.hex_digest());
  // Not inheritable (no security attributes): the game started from here does not keep it.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD failure = GetLastError();
  if (mutex == nullptr) {
    // The mutex exists but its maker (an elevated launcher) lets us not open it: held too.
    if (failure == ERROR_ACCESS_DENIED) return std::optional<InstanceGuard>();
    return Error{system_error_text(failure)};
  }
  if (failure == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return std::optional<InstanceGuard>();
  }
  return std::optional<InstanceGuard>(InstanceGuard(reinterpret_cast<std::intptr_t>(mutex)));
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept : handle_(other.handle_) {
  other.handle_ = 0;
}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = 0;
  }
  return *this;
}

InstanceGuard::~InstanceGuard() {
  release();
}

void InstanceGuard::release() {
  if (handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = 0;
}

}  // namespace qz::platform
