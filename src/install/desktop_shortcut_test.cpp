#include "install/desktop_shortcut.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(ShortcutScript, FourStatementsWithThePathsAsSingleQuotedLiterals) {
  EXPECT_EQ(shortcut_script("C:\\Users\\O'Brien\\AppData\\Local\\Vantorra\\Vantorra.exe",
                            "C:\\Users\\O'Brien\\AppData\\Local\\Vantorra"),
            "$s = (New-Object -ComObject WScript.Shell).CreateShortcut("
            "[Environment]::GetFolderPath('Desktop') + '\\Vantorra.lnk'); "
            "$s.TargetPath = 'C:\\Users\\O''Brien\\AppData\\Local\\Vantorra\\Vantorra.exe'; "
            "$s.WorkingDirectory = 'C:\\Users\\O''Brien\\AppData\\Local\\Vantorra'; $s.Save()");
}

}  // namespace
}  // namespace qz
