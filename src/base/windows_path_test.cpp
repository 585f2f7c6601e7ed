/*
 * Checks the path rules through their results alone, with no file or folder touched, so the tests
 * run on every platform. path_of_length supplies paths that sit just below, exactly at or well
 * above CLASSIC_PATH_LIMIT, and the long_path_form tests attach tails to them.
 * Windows_search_folders is then checked for which PATH entries it keeps and in what order.
 */
#include "base/windows_path.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// A folder path of exactly `length` characters under C:\ ("C:\" + "a\" pieces + filler).
std::string path_of_length(std::size_t length, std::string_view head = "C:") {
  // For 248, 24 pieces of ten characters take "C:" to 242, the separator makes 243 and five "b"
  // fill the rest. The length less the head must not be a multiple of ten, because the separator
  // needs a place of its own.
  std::string path(head);
  while (path.size() + 10 <= length) path += "\\aaaaaaaaa";
  path += '\\';
  path.append(length - path.size(), 'b');
  return path;
}

TEST(IsAbsoluteWindowsPath, TellsRootedPathsFromRelativeOnes) {
  for (const char* absolute :
       {"C:\\", "c:/Users", "D:\\Games\\x", "\\\\server\\share", "\\\\?\\C:\\x"}) {
    EXPECT_TRUE(is_absolute_windows_path(absolute)) << absolute;
  }
  for (const char* relative : {"", ".", ".\\bin", "bin", "\\Windows", "C:", "C:bin", "1:\\x"}) {
    EXPECT_FALSE(is_absolute_windows_path(relative)) << relative;
  }
}

TEST(LongPathForm, LeavesPathsBelowTheLimitAlone) {
  const std::string short_enough = path_of_length(CLASSIC_PATH_LIMIT - 1);
  EXPECT_EQ(long_path_form(short_enough), short_enough);
  EXPECT_EQ(long_path_form("C:/a/./b"), "C:/a/./b");
  // Characters, not bytes, count: 247 two-byte letters are below the limit.
  std::string accented = "C:\\";
  // The index counts letters, not bytes: 244 letters after "C:\" make 247 UTF-16 units but 491
  // bytes, so a limit measured in bytes would wrongly add the prefix.
  for (std::size_t i = accented.size(); i < CLASSIC_PATH_LIMIT - 1; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(long_path_form(accented), accented);
}

TEST(LongPathForm, GivesLongPathsTheLongFormCleanedUp) {
  const std::string at_limit = path_of_length(CLASSIC_PATH_LIMIT);
  EXPECT_EQ(long_path_form(at_limit), "\\\\?\\" + at_limit);
  const std::string deep = path_of_length(300);
  const std::string tail = "\\game\\data.bin";
  struct Case {
    std::string path, expected;
  };
  // substr(3) drops "C:\" and substr(2) the two leading backslashes, which "\\?\UNC\" replaces.
  const Case cases[] = {
      {deep + tail, "\\\\?\\" + deep + tail},
      {deep + "/game/./data.bin", "\\\\?\\" + deep + tail},
      {deep + "\\\\game\\x\\..\\data.bin\\", "\\\\?\\" + deep + tail},
      {"C:\\..\\..\\" + deep.substr(3), "\\\\?\\" + deep},
      {path_of_length(300, "\\\\server\\share") + tail,
       "\\\\?\\UNC\\" + path_of_length(300, "\\\\server\\share").substr(2) + tail},
      {"\\\\server\\share\\..\\..\\" + deep.substr(3),
       "\\\\?\\UNC\\server\\share\\" + deep.substr(3)},
  };
  for (const auto& c : cases) EXPECT_EQ(long_path_form(c.path), c.expected) << c.path;
}

// A deep path means the file that the same path means below the limit, where Windows drops the
// trailing dots and spaces: the expected names are GetFullPathNameW's (probed under Wine).
TEST(LongPathForm, CleansNamesAsWindowsDoesBelowTheLimit) {
  const std::string deep = path_of_length(300);
  // The last name loses its whole run of dots and spaces, and goes entirely if nothing remains. A
  // name in the middle loses just one final dot, so "a.." becomes "a." and "..." becomes a literal
  // ".." that is not resolved as the parent.
  struct Case {
    std::string tail, cleaned;
  } cases[] = {
      {"\\x.bin.", "\\x.bin"},       {"\\x.bin. . ", "\\x.bin"}, {"\\a.\\x", "\\a\\x"},
      {"\\a..\\x", "\\a.\\x"},       {"\\a. \\x", "\\a. \\x"},   {"\\a \\x", "\\a \\x"},
      {"\\x\\...", "\\x"},           {"\\x\\ .", "\\x"},         {"\\x.\\", "\\x"},
      {"\\a\\...\\x", "\\a\\..\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(long_path_form(deep + c.tail), "\\\\?\\" + deep + c.cleaned) << c.tail;
  }
}

TEST(LongPathForm, LeavesDeviceFormsAndRelativePathsAlone) {
  const std::string deep = path_of_length(300);
  // Each of these is longer than the limit, so its form and not its length keeps it unchanged.
  for (const std::string& path : {"\\\\?\\" + deep, "\\\\.\\" + deep, deep.substr(3),
                                  "\\" + deep.substr(3), "C:" + deep.substr(3)}) {
    EXPECT_EQ(long_path_form(path), path);
  }
}

TEST(WindowsSearchFolders, KeepsOnlyAbsoluteEntriesInOrder) {
  // Four of the ten entries survive, and "D:/games" keeps its forward slash because entries are
  // not normalized.
  EXPECT_EQ(
      windows_search_folders(".;C:\\Windows\\System32;;bin;\"C:\\Program Files\\PS\";\\Tools;C:rel;"
                             "\\\\server\\share\\bin;.\\x;D:/games"),
      (std::vector<std::string>{"C:\\Windows\\System32", "C:\\Program Files\\PS",
                                "\\\\server\\share\\bin", "D:/games"}));
  EXPECT_TRUE(windows_search_folders("").empty());
  EXPECT_TRUE(windows_search_folders(".").empty());
}

}  // namespace
}  // namespace qz
