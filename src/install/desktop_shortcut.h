// The desktop shortcut Vantorra.lnk, made by Windows PowerShell through the WScript.Shell COM
// class. The shortcut sets no icon: it shows the launcher file's own.
#pragma once
#include <string>
#include <string_view>

namespace qz {

// The one-line PowerShell script of four statements that writes the shortcut to target with
// working_folder, both as single-quoted literals.
std::string shortcut_script(std::string_view target, std::string_view working_folder);

// Runs "powershell -NoProfile -Command <script>" (found through PATH) on the launcher's console
// and waits for it. Every outcome is ignored: no PowerShell, a failure, its exit code, its output.
void make_desktop_shortcut(const std::string& target, const std::string& install_dir);

}  // namespace qz
