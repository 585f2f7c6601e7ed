#include "game/version_line.h"

#include <gtest/gtest.h>

#include "crash/test_support.h"

namespace qz {
namespace {

TEST(ReadVersionLine, FirstLinePrintableAsciiTrimmed) {
  struct Case {
    std::string file, line;
  } cases[] = {
      {"  2.7.1 \r\nsecond", "2.7.1"},
      {std::string(100, '7'), std::string(64, '7')},
      {"1.0\tb", "1.0b"},
      {"v\xC3\xA9rsion \xE2\x82\xAC"
       "2\x01\x7F",
       "vrsion 2"},
      {std::string(70, '\t') + std::string(64, 'x') + "yz", std::string(64, 'x')},
      {"  " + std::string(62, 'a') + "bc", std::string(62, 'a')},  // the limit counts spaces too
      {"3.0\rsecond", "3.0"},
      {"", "game-version"},
      {"   \n2.0", "game-version"},
      {"\n2.0", "game-version"},
      {"\r\n2.0", "game-version"},
      {"2.0 \xFF", "game-version"},  // not UTF-8
  };
  for (const auto& c : cases) {
    TestFolder install;
    install.put("version.txt", c.file);
    EXPECT_EQ(read_version_line(install.path(), "game-version"), c.line) << c.file;
  }
  TestFolder empty;
  EXPECT_EQ(read_version_line(empty.path(), "game-version"), "game-version");
}

}  // namespace
}  // namespace qz
