#include "install/self_install.h"

#include "install/desktop_shortcut.h"
#include "install/install_dir.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace qz {
namespace {

// Installed when both final paths are known and equal: other letter case, short names, links and
// junctions on the way do not matter then.
bool is_same_file(const std::string& a, const std::string& b) {
  const auto final_a = platform::final_path(a);
  const auto final_b = platform::final_path(b);
  return final_a.has_value() && final_b.has_value() && *final_a == *final_b;
}

}  // namespace

Result<void> self_install(Console& console, const std::string& install_dir) {
  const auto own = platform::own_executable_path();
  if (!own.has_value()) return own.error();
  const std::string target = platform::join(install_dir, kLauncherFileName);
  if (is_same_file(*own, target)) return ok();

  console.out("Installing to " + install_dir + "\n");
  if (auto copied = platform::copy_file(*own, target); !copied.has_value()) {
    return wrap("can't copy myself: ", copied.error());
  }
  // The copy is the player's installed program, not a download: without the mark Windows does not
  // ask before each start through the shortcut. Where it cannot go (a file system without
  // streams), the launcher works all the same, so a failure is dropped.
  ignore_failure(platform::remove_download_mark(target));
  // PowerShell shares the console: what was said so far comes first.
  console.flush();
  make_desktop_shortcut(target, install_dir);
  console.out("Added \"Vantorra\" to your desktop.\n\n");
  return ok();
}

}  // namespace qz
