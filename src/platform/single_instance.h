// One launcher at a time per install folder, so that two never download into the same ".part"
// files. The guard is a named mutex, named by the folder's identity (fs.h), on Windows and an flock
// on the install folder itself in the POSIX stand-in: every path that names the folder takes the
// same guard; the system lets go of it when the process ends, however it ends, and no child
// process inherits it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace qz::platform {

class InstanceGuard {
 public:
  // Takes the guard for a folder until the guard is destroyed. No guard (and no error) while
  // another process, or another guard of this one, holds it.
  static Result<std::optional<InstanceGuard>> take(const std::string& folder);

  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&& other) noexcept;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

 private:
  explicit InstanceGuard(std::intptr_t handle) : handle_(handle) {}
  void release();
  std::intptr_t handle_;
};

}  // namespace qz::platform
