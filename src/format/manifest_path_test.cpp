#include "format/manifest_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

TEST(CheckManifestPath, RefusesWhatCouldLeaveTheInstallFolder) {
  for (const std::string path : {"", "C:/x", "a:b", "/a", "\\a", "a//b", "a/", "./a", "a/./b",
                                 "a/../b", "..", "a\\..\\b", "data\\", "a\\\\b", "."}) {
    EXPECT_FALSE(check_manifest_path(path)) << path;
  }
  for (const std::string path : {"a/.b", "a/...", "..a", "a..b", "client/corvale-mw2.exe",
                                 "client\\data.bin", "Vantorra.exe", "d\xC3\xA9j\xC3\xA0/x"}) {
    EXPECT_TRUE(check_manifest_path(path)) << path;
  }
}

TEST(NamesWindowsDevice, LooksAtEveryPiece) {
  for (const std::string path : {"con", "x/aux.txt", "Nul\\x", "a/b/LPT1 .log", "COM3/y"}) {
    EXPECT_TRUE(names_windows_device(path)) << path;
  }
  for (const std::string path : {"console/x", "x/com10", "a/conx.txt", "x.con/y"}) {
    EXPECT_FALSE(names_windows_device(path)) << path;
  }
}

std::vector<RefusedPath> refused_in(const std::vector<std::string>& paths) {
  return refused_paths(paths.size(),
                       [&paths](std::size_t i) -> std::string_view { return paths[i]; });
}

TEST(RefusedPaths, RefusesEachPathWithItsFirstFault) {
  using F = PathFault;
  struct Case {
    std::vector<std::string> paths;
    std::vector<RefusedPath> refused;
  } cases[] = {
      {{"data/a.bin", "data/A.BIN"}, {{1, F::SameFile, 0}}},
      {{"Data/x.bin", "data/y.bin", "data/X.BIN"}, {{2, F::SameFile, 0}}},
      {{"data/x.bin", "data\\x.bin", "data/x.bin."}, {{1, F::SameFile, 0}, {2, F::SameFile, 0}}},
      {{"d\xC3\xA9j\xC3\xA0.txt", "D\xC3\x89J\xC3\x80.TXT"}, {{1, F::SameFile, 0}}},
      // Folders that differ in case are one folder; a repeated text is one file with one record.
      {{"Data/x.bin", "data/y.bin", "a", "a"}, {}},
      {{"a", "A", "a"}, {{1, F::SameFile, 0}}},
      {{"stra\xC3\x9F"
        "e",
        "STRASSE"},
       {}},
      {{"a/../b", "con", "ok", "x/Aux.txt", "OK"},
       {{0, F::LeavesInstall}, {1, F::Device}, {3, F::Device}, {4, F::SameFile, 2}}},
      // The launcher's own files, in any spelling Windows reads as theirs, and short-name shapes.
      {{"State.JSON", "state.json.", "crashes/x.dmp", "CRASHES./old/y", "vantorra.exe.NEW",
        "Vantorra.exe.old ", "version.txt/x", "STATE.JSON.NEW", "account.txt", "Password.Dat",
        "attestation.txt", "hd-declined.txt", "crash-reports.txt", "INVITE.TXT",
        "vantorra.exe.new.part", "list-serial.txt", "data/state.json", "crashes.txt"},
       {{0, F::LauncherFile},
        {1, F::LauncherFile},
        {2, F::LauncherFile},
        {3, F::LauncherFile},
        {4, F::LauncherFile},
        {5, F::LauncherFile},
        {6, F::LauncherFile},
        {7, F::LauncherFile},
        {8, F::LauncherFile},
        {9, F::LauncherFile},
        {10, F::LauncherFile},
        {11, F::LauncherFile},
        {12, F::LauncherFile},
        {13, F::LauncherFile},
        {14, F::LauncherFile},
        {15, F::LauncherFile}}},
      {{"data/LONGFI~1.BIN", "data/longfilename.bin", "progra~1/x", "a~1.bin. ", "a~1x.bin"},
       {{0, F::ShortAlias}, {2, F::ShortAlias}, {3, F::ShortAlias}}},
      {{"com0", "x/LPT0.log"}, {{0, F::Device}, {1, F::Device}}},
      // A listed path's download file, in either order and any spelling.
      {{"data/x.bin.part", "data/x.bin", "a", "A.PART", "b.part", "c.part.", "c"},
       {{0, F::PartFile, 1}, {3, F::PartFile, 2}, {5, F::PartFile, 6}}},
      // A refused path takes no part in the comparison.
      {{"nul", "NUL", "c:x", "C:X"},
       {{0, F::Device}, {1, F::Device}, {2, F::LeavesInstall}, {3, F::LeavesInstall}}},
  };
  for (const auto& c : cases) EXPECT_EQ(refused_in(c.paths), c.refused) << c.paths.front();
}

TEST(RefusedPaths, FindsTheSecondNameAmongManyPaths) {
  std::vector<std::string> paths;
  for (int i = 0; i < 20000; ++i)
    paths.push_back("d" + std::to_string(i % 97) + "/f" + std::to_string(i));
  EXPECT_TRUE(refused_in(paths).empty());
  paths.push_back("D" + std::to_string(12345 % 97) + "/F12345.");
  EXPECT_EQ(refused_in(paths), (std::vector<RefusedPath>{{20000, PathFault::SameFile, 12345}}));
}

TEST(QuotePath, EscapesLikeTheRefusalMessageShowsIt) {
  struct Case {
    std::string path, quoted;
  } cases[] = {
      {"data\\", R"("data\\")"},
      {"a\"b", R"("a\"b")"},
      {std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xC2\x85\xC2\xA0\xE2\x80\x8B\xEF\xBB\xBF", R"("\u{85}\u{a0}\u{200b}\u{feff}")"},
      {"d\xC3\xA9j\xC3\xA0 vu/\xF0\x9F\x98\x80'", "\"d\xC3\xA9j\xC3\xA0 vu/\xF0\x9F\x98\x80'\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_path(c.path), c.quoted);
  EXPECT_EQ(refused_path_text("a/../b"),
            R"(bad manifest: the path "a/../b" isn't inside the install)");
}

}  // namespace
}  // namespace qz
