#include "format/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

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

// After every store the file holds exactly what save_state writes for the records so far,
// whatever the file held before and wherever the record lands: first, last, between others, or
// in place of an earlier record that is longer or shorter.
TEST(StateFile, KeepsTheFileExactlyAsSaveStateWritesItAfterEveryStore) {
  const std::string valid = R"({"files":{"m":{"size":1,"modified":2,"sha256":"x"}}})";
  const std::pair<const char*, std::optional<std::string>> starts[] = {
      {"no file", std::nullopt},
      {"the one form", valid},
      {"white space and array records", " {\"files\":{\"m\":[1,2,\"x\"]}}\n"},
      {"a duplicate path", R"({"files":{"m":{"size":9,"modified":9,"sha256":"y"},)"
                           R"("m":{"size":1,"modified":2,"sha256":"x"}}})"},
      {"unreadable", valid + " and more"},
      {"longer than the new content", std::string(10000, ' ') + "{}"},
  };
  const std::pair<std::string, Known> stores[] = {
      {"m", {1, 2, "x"}},        // the same record again
      {"z", {3, 4, "z"}},        // last
      {"a", {5, 6, "a"}},        // first
      {"n\"\x01", {7, 8, "n"}},  // between, escaped
      {"m", {123456789, 0, "a much longer digest text"}},
      {"m", {0, 0, ""}},   // shorter again
      {"a", {1, 1, "b"}},  // the first one replaced
      {"zz", {2, 2, "c"}},
  };
  for (const auto& [name, start] : starts) {
    TestFolder folder;
    if (start) folder.put("state.json", *start);
    StateFile file(folder.path());
    State expected = load_state(folder.path());
    EXPECT_EQ(file.records(), expected) << name;
    for (const auto& [path, known] : stores) {
      file.store(path, known);
      expected.insert_or_assign(path, known);
      ASSERT_EQ(folder.get("state.json"), state_json(expected)) << name << ", after " << path;
      EXPECT_EQ(file.records(), expected);
    }
  }
}

TEST(StateFile, WritesTheWholeFileAgainAfterAFailedWrite) {
  TestFolder folder;
  StateFile file(folder.path("install"));
  std::filesystem::create_directories(folder.path("install"));
  file.store("a", {1, 1, "a"});
  std::filesystem::remove_all(folder.path("install"));
  file.store("b", {2, 2, "b"});  // fails: no folder
  std::filesystem::create_directories(folder.path("install"));
  file.store("c", {3, 3, "c"});
  EXPECT_EQ(folder.get("install/state.json"),
            state_json({{"a", {1, 1, "a"}}, {"b", {2, 2, "b"}}, {"c", {3, 3, "c"}}}));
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
