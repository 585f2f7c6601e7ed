#include "install/same_file.h"

#include <gtest/gtest.h>

#include "platform/test_folder.h"

namespace qz {
namespace {

TEST(SameFile, FinalPathsDecideAndIdentityStandsInWhereOneIsMissing) {
  using namespace std::string_literals;
  const Error no_final_path{"Incorrect function. (os error 1)"};
  const platform::FileIdentity one{0x1234, 7}, other{0x1234, 8}, elsewhere{0x5678, 7};
  const struct {
    const char* name;
    FileFacts a, b;
    bool same;
  } cases[] = {
      {"equal final paths", {"C:\\V\\Vantorra.exe"s, one}, {"C:\\V\\Vantorra.exe"s, one}, true},
      {"other final paths", {"C:\\V\\Vantorra.exe"s, one}, {"C:\\D\\Vantorra.exe"s, other}, false},
      {"no final path, one file", {no_final_path, one}, {"R:\\V\\Vantorra.exe"s, one}, true},
      {"no final paths, one file", {no_final_path, one}, {no_final_path, one}, true},
      {"no final path, another file", {no_final_path, one}, {no_final_path, other}, false},
      {"no final path, another volume", {no_final_path, one}, {no_final_path, elsewhere}, false},
      {"no final path, no identity", {no_final_path, one}, {no_final_path, no_final_path}, false},
      {"nothing known", {no_final_path, no_final_path}, {no_final_path, no_final_path}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_same_file(c.a, c.b), c.same);
    EXPECT_EQ(is_same_file(c.b, c.a), c.same);
  }
}

TEST(SameFile, FactsOfTheDisk) {
  TestFolder folder;
  folder.put("Vantorra.exe", "x");
  folder.put("copy.exe", "x");
  folder.put("sub/other", "");
  const auto launcher = facts_of(folder.path("Vantorra.exe"));
  EXPECT_TRUE(is_same_file(launcher, facts_of(folder.path("sub/../Vantorra.exe"))));
  EXPECT_FALSE(is_same_file(launcher, facts_of(folder.path("copy.exe"))));
  EXPECT_FALSE(is_same_file(launcher, facts_of(folder.path("missing.exe"))));
}

}  // namespace
}  // namespace qz
