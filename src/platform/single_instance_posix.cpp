#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/single_instance.h"
#include "platform/syserror.h"

namespace qz::platform {

Result<std::optional<InstanceGuard>> InstanceGuard::take(const std::string& folder) {
  // The folder itself carries the lock, so nothing is added to it; close-on-exec, so that the
  // game started from here does not inherit it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{last_system_error_text()};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    ::close(fd);
    if (failure == EWOULDBLOCK) return std::optional<InstanceGuard>();
    return Error{system_error_text(static_cast<std::uint32_t>(failure))};
  }
  return std::optional<InstanceGuard>(InstanceGuard(fd));
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

InstanceGuard::~InstanceGuard() {
  release();
}

void InstanceGuard::release() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace qz::platform
