#include "install/single_launcher.h"

namespace qz {

Result<platform::InstanceGuard> claim_install_dir(const std::string& install_dir) {
  auto guard = platform::InstanceGuard::take(install_dir);
  if (!guard.has_value()) return wrap("can't check for another launcher: ", guard.error());
  if (!guard->has_value()) return Error{std::string(ALREADY_RUNNING_TEXT)};
  return std::move(**guard);
}

}  // namespace qz
