#include "format/manifest_path.h"

#include <gtest/gtest.h>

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
