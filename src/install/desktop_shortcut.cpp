#include "install/desktop_shortcut.h"

#include "base/windows_text.h"
#include "platform/process.h"

namespace qz {

std::string shortcut_script(std::string_view target, std::string_view working_folder) {
  std::string script =
      "$s = (New-Object -ComObject WScript.Shell).CreateShortcut("
      "[Environment]::GetFolderPath('Desktop') + '\\Vantorra.lnk'); $s.TargetPath = ";
  script += powershell_single_quoted(target);
  script += "; $s.WorkingDirectory = ";
  script += powershell_single_quoted(working_folder);
  script += "; $s.Save()";
  return script;
}

void make_desktop_shortcut(const std::string& target, const std::string& install_dir) {
  const auto powershell = platform::find_program("powershell");
  if (!powershell.has_value()) return;
  auto child = platform::start_program(
      {*powershell, {"-NoProfile", "-Command", shortcut_script(target, install_dir)}, "", {}});
  if (!child.has_value()) return;
  ignore_failure((*child)->wait());
}

}  // namespace qz
