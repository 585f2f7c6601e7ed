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

// The text in pieces, as a file gives it.
JsonSource source_of(std::string_view json) {
  return
      [json, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> Result<std::size_t> {
        const std::size_t n = std::min(size, json.size() - at);
        json.copy(buffer, n, at);
        at += n;
        return n;
      };
}

StateText read_text(std::string_view json) {
  auto text = StateText::read(source_of(json));
  return text.has_value() ? std::move(*text) : StateText();
}

// Every change lands where its record stands, whatever the text was read from and wherever the
// record goes: first, last, between others, or in place of an earlier record that is longer or
// shorter. The records' places are kept through all of it.
TEST(StateText, EachChangeGivesTheOneFormOfTheRecordsSoFar) {
  const std::pair<const char*, std::string> starts[] = {
      {"no records", R"({"files":{}})"},
      {"the one form", R"({"files":{"m":{"size":1,"modified":2,"sha256":"x"}}})"},
      {"white space and array records", " {\"files\":{\"m\":[1,2,\"x\"]}}\n"},
      {"a repeated path", R"({"files":{"m":{"size":9,"modified":9,"sha256":"y"},)"
                          R"("m":{"size":1,"modified":2,"sha256":"x"}}})"},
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
      {"n\"\x01", {9, 9, "o"}},  // a record of the same length
  };
  for (const auto& [name, json] : starts) {
    SCOPED_TRACE(name);
    StateText text = read_text(json);
    State expected = *parse_state(json);
    EXPECT_EQ(text.text(), state_json(expected));
    StateText::Change change;
    for (const auto& [path, known] : stores) {
      const std::string before = text.text();
      text.change_for(path, known, change);
      EXPECT_EQ(text.text(), before);  // only asked
      text.store(path, known, change);
      expected.insert_or_assign(path, known);
      ASSERT_EQ(text.text(), state_json(expected)) << "after " << path;
      EXPECT_EQ(before.substr(0, change.at), text.text().substr(0, change.at));
    }
  }
}

TEST(StateText, ARecordOfTheSameLengthChangesOnlyItsOwnBytes) {
  StateText text = read_text(state_json({{"a", {1, 100, "aa"}}, {"b", {2, 200, "bb"}}}));
  StateText::Change change;
  text.change_for("a", {1, 101, "cc"}, change);
  EXPECT_EQ(change.at, std::string_view(R"({"files":{)").size());
  EXPECT_EQ(change.inserted, R"("a":{"size":1,"modified":101,"sha256":"cc"})");
  EXPECT_EQ(change.removed, change.inserted.size());
}

TEST(StateText, AnUnreadableTextGivesNoRecords) {
  for (const std::string bad : {R"({"files":{}} x)", "", R"({"files":{"a":{"size":1}}})"}) {
    auto text = StateText::read(source_of(bad));
    EXPECT_FALSE(text.has_value()) << bad;
  }
}

}  // namespace
}  // namespace qz
