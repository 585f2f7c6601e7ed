#include <windows.h>

#include <cstdio>

#include "platform/fs.h"
#include "platform/single_instance.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {

Result<std::optional<InstanceGuard>> InstanceGuard::take(const std::string& folder) {
  // One name per install folder, in the session's namespace: named by the folder's identity, so
  // that every spelling of it (other letter case, a short name, a link on the way) takes the same.
  auto identity = file_identity(folder);
  if (!identity.has_value()) return identity.error();
  char key[40];
  std::snprintf(key, sizeof key, "%016llx-%016llx",
                static_cast<unsigned long long>(identity->volume),
                static_cast<unsigned long long>(identity->index));
  const std::wstring name = wide(std::string("Local\\Vantorra-launcher-") + key);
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
