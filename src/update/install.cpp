#include "update/install.h"

#include "platform/fs.h"

namespace qz {
namespace {

bool is_launcher(const Entry& entry) {
  return entry.path == LAUNCHER_FILE;
}

}  // namespace

std::string install_target(const std::string& install_dir, const Entry& entry) {
  if (is_launcher(entry)) return platform::join(install_dir, std::string(LAUNCHER_FILE) + ".new");
  return platform::join(install_dir, entry.path);
}

Result<void> install_file(platform::FileSystem& files, const std::string& install_dir,
                          const Entry& entry, const std::string& part, const std::string& target,
                          StateFile& state) {
  static_cast<void>(files.remove_file(target));
  auto placed = files.rename_replace(part, target);
  if (!placed.has_value()) return placed;
  const std::string place = platform::join(install_dir, entry.path);
  if (is_launcher(entry)) {
    // The running program's file may be renamed, but neither replaced nor deleted.
    static_cast<void>(files.rename_replace(place, place + ".old"));
    auto swapped = files.rename_replace(target, place);
    if (!swapped.has_value()) return swapped;
  }
  auto file = files.metadata(place);
  if (!file.has_value()) return file.error();
  state.store(entry.path, Known{file->size, file->modified_unix, entry.sha256});
  return ok();
}

}  // namespace qz
