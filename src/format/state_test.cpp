#include "format/state.h"

#include <gtest/gtest.h>

#include "format/strict_reader.h"

namespace qz {
namespace {

TEST(StateJson, WritesCompactRecordsInByteOrderOfThePath) {
  State state;
  state["b.txt"] = {1, 2, "bb"};
  state["A/x"] = {3, 4, "aa"};
  state["a.txt"] = {18446744073709551615u, 0, "cc"};
  const std::string json = state_json(state);
  EXPECT_EQ(json, R"({"files":{"A/x":{"size":3,"modified":4,"sha256":"aa"},)"
                  R"("a.txt":{"size":18446744073709551615,"modified":0,"sha256":"cc"},)"
                  R"("b.txt":{"size":1,"modified":2,"sha256":"bb"}}})");
  EXPECT_EQ(*parse_state(json), state);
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

}  // namespace
}  // namespace qz
