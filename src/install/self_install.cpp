#include "install/self_install.h"

#include "format/file_area.h"
#include "install/desktop_shortcut.h"
#include "install/install_dir.h"
#include "install/same_file.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace qz {

Result<void> self_install(Console& console, const std::string& install_dir) {
  const auto own = platform::own_executable_path();
  if (!own.has_value()) return own.error();
  const std::string target = platform::join(install_dir, LAUNCHER_FILE);
  if (is_same_file(facts_of(*own), facts_of(target))) return ok();

  console.out("Installing to " + install_dir + "\n");
  // Windows refuses to copy over a read-only file, and the installed copy of a read-only download
  // is read-only too. A failure (no file there yet, on the first install) is left to the copy.
  ignore_failure(platform::clear_read_only(target));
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
