/*
 * Checks the digest lookup against state.json files with the path intact or broken at different
 * steps, and against a folder without the file.
 */
#include "crash/client_digest.h"

#include <gtest/gtest.h>

#include "crash/test_support.h"

namespace qz {
namespace {

TEST(ReadClientDigest, WalksToTheClientsDigestOrGivesNothing) {
  const std::string digest(64, 'a');
  // Each pair is the file's content and the expected result. White space after the document is
  // accepted, but a second value there makes the whole text invalid. The key with a backslash
  // misses because member names are compared exactly.
  struct Case {
    std::string state, result;
  } cases[] = {
      {R"({"files":{"client/corvale-mw2.exe":{"sha256":")" + digest + R"(","size":1}}})", digest},
      // Another record lacks its members: a strict reader refuses the file, this walk does not.
      {R"({"files":{"a.bin":{},"client/corvale-mw2.exe":{"sha256":"x"}},"v":[1,2]})", "x"},
      {"{\"files\":{\"client/corvale-mw2.exe\":{\"sha256\":\"x\"}}} \t\r\n", "x"},
      {R"({"files":{"client/corvale-mw2.exe":{"sha256":"x"}}} {})", ""},
      {R"({"files":{"client/corvale-mw2.exe":{"sha256":7}}})", ""},
      {R"({"files":{"client\\corvale-mw2.exe":{"sha256":"x"}}})", ""},
      {R"({"files":[{"sha256":"x"}]})", ""},
      {R"({"files":{"client/corvale-mw2.exe":{"sha256":"x")", ""},
      {R"([])", ""},
      {"", ""},
      {"\xFF", ""},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    folder.put("state.json", c.state);
    // The state text is printed on failure to show which case broke.
    EXPECT_EQ(read_client_digest(folder.path()), c.result) << c.state;
  }
}

TEST(ReadClientDigest, MissingStateGivesNothing) {
  TestFolder folder;
  EXPECT_EQ(read_client_digest(folder.path()), "");
}

}  // namespace
}  // namespace qz
