#include "update/state.h"

#include <gtest/gtest.h>

#include "platform/test_folder.h"

namespace qz {
namespace {

TEST(SaveState, WritesCompactRecordsInByteOrderOfThePath) {
  TestFolder folder;
  State state;
  state["b.txt"] = {1, 2, "bb"};
  state["A/x"] = {3, 4, "aa"};
  state["a.txt"] = {18446744073709551615u, 0, "cc"};
  save_state(folder.path(), state);
  EXPECT_EQ(folder.get("state.json"),
            R"({"files":{"A/x":{"size":3,"modified":4,"sha256":"aa"},)"
            R"("a.txt":{"size":18446744073709551615,"modified":0,"sha256":"cc"},)"
            R"("b.txt":{"size":1,"modified":2,"sha256":"bb"}}})");
  EXPECT_EQ(load_state(folder.path()), state);
}

TEST(StateJson, EscapesOnlyWhatJsonNeeds) {
  EXPECT_EQ(state_json({}), R"({"files":{}})");
  const State state{{"d/\"q\"\\\t\x01\x7f\xC3\xA9\b\f\n\r\x1f", {0, 0, "x"}},
                    {"\xC3\xA9", {0, 0, "y"}}};
  EXPECT_EQ(state_json(state),
            "{\"files\":{\"d/\\\"q\\\"\\\\\\t\\u0001\x7f\xC3\xA9\\b\\f\\n\\r\\u001f\":{\"size\":0,"
            "\"modified\":0,"
            "\"sha256\":\"x\"},\"\xC3\xA9\":{\"size\":0,\"modified\":0,\"sha256\":\"y\"}}}");
}

TEST(LoadState, GivesAnEmptyStateForAnyFault) {
  TestFolder folder;
  EXPECT_TRUE(load_state(folder.path()).empty());
  for (const std::string bad :
       {R"({"files":{}} x)", R"({"files":{"a":{"size":1,"sha256":"x"},"b":[1,2,"y"]}})", "",
        "\xEF\xBB\xBF{\"files\":{}}"}) {
    folder.put("state.json", bad);
    EXPECT_TRUE(load_state(folder.path()).empty()) << bad;
  }
}

TEST(WriteVersion, WritesTheBytesUnchanged) {
  TestFolder folder;
  write_version(folder.path(), "1.2\r\nbeta");
  EXPECT_EQ(folder.get("version.txt"), "1.2\r\nbeta");
  write_version(folder.path(), "3");
  EXPECT_EQ(folder.get("version.txt"), "3");
  write_version(folder.path("missing-folder"), "4");  // ignored
}

}  // namespace
}  // namespace qz
