#include "install/install_dir.h"

#include "format/file_area.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace qz {

Result<std::string> locate_install_dir() {
  const auto local_app_data = platform::get_env("LOCALAPPDATA");
  // An empty value names no folder: the path formed from it would be relative to wherever the
  // launcher happens to run (or the drive's root), never the profile.
  if (!local_app_data || local_app_data->empty()) return Error{"no LOCALAPPDATA"};
  const std::string install_dir = platform::join(*local_app_data, "Vantorra");
  if (auto made = platform::create_directories(install_dir); !made.has_value()) {
    return wrap("can't make " + install_dir + ": ", made.error());
  }
  return install_dir;
}

void remove_old_launcher(const std::string& install_dir) {
  // Windows refuses to delete a read-only file; the launcher copied from a read-only download is.
  const std::string old = platform::join(install_dir, OLD_LAUNCHER_FILE);
  ignore_failure(platform::clear_read_only(old));
  ignore_failure(platform::remove_file(old));
}

}  // namespace qz
