#include "format/strict_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qz {
namespace {

const std::string DIGEST(64, 'a');

std::string nested(int levels, const std::string& inner) {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(ParseManifest, ReadsObjectAndArrayFormsAlike) {
  const std::string forms[] = {
      R"({"version":"7","files":[{"path":"a/b.bin","size":1024,"sha256":")" + DIGEST + R"("}]})",
      R"({"files":[{"sha256":")" + DIGEST + R"(","size":1024,"path":"a/b.bin"}],"version":"7"})",
      R"(["7",[["a/b.bin",1024,")" + DIGEST + R"("]]])",
      " \t\r\n{\"extra\":[{\"deep\":[1,2.5,null,true]}],\"version\":\"7\",\"files\":[{\"path\":"
      "\"a/b.bin\",\"x\":-3,\"size\":1024,\"sha256\":\"" +
          DIGEST + "\"}]} \n",
      R"({"version":"\u0037","files":[{"path":"a\/b.bin","size":1024,"sha256":")" + DIGEST +
          R"("}]})",
  };
  for (const auto& text : forms) {
    auto manifest = parse_manifest(text);
    ASSERT_TRUE(manifest.has_value()) << text << "\n" << manifest.error().text;
    EXPECT_EQ(manifest->version, "7");
    EXPECT_EQ(manifest->files, (std::vector<Entry>{{"a/b.bin", 1024, DIGEST}}));
  }
}

TEST(ParseManifest, AcceptsTheWholeIntegerRangeAndAnEmptyList) {
  auto manifest =
      parse_manifest(R"({"version":"7","files":[["a",18446744073709551615,"d"],["b",0,"e"]]})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
  EXPECT_EQ(manifest->files[0].size, 18446744073709551615u);
  EXPECT_EQ(manifest->files[1].size, 0u);
  auto empty = parse_manifest(R"({"version":"7","files":[]})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->files.empty());
}

TEST(ParseManifest, RefusesTheWholeDocumentOnAnyFault) {
  struct Case {
    std::string json, fault;
  } cases[] = {
      {R"({"version":"7","files":[["a",1024.0,"d"]]})", "invalid type: number `1024.0`"},
      {R"({"version":"7","files":[["a",1e3,"d"]]})", "invalid type: number `1e3`"},
      {R"({"version":"7","files":[["a",-1,"d"]]})", "invalid type: number `-1`"},
      {R"({"version":"7","files":[["a","1","d"]]})", "invalid type: a string"},
      {R"({"version":"7","files":[["a",null,"d"]]})", "invalid type: null"},
      {R"({"version":"7","files":[["a",18446744073709551616,"d"]]})", "invalid type: number"},
      {R"({"version":"7","files":[{"path":"a","size":1}]})", "missing field `sha256`"},
      {R"({"version":"7","files":[{"path":"a","path":"b","size":1,"sha256":"d"}]})",
       "duplicate field `path`"},
      {R"({"files":[]})", "missing field `version`"},
      {R"({"version":7,"files":[]})", "invalid type: integer `7`"},
      {R"({"version":"7","files":{}})", "invalid type: map"},
      {R"({"version":"7","files":[["a",1]]})", "invalid length 2, expected 3 values"},
      {R"({"version":"7","files":[["a",1,"d","e"]]})", "invalid length, expected 3 values"},
      {R"(["7"])", "invalid length 1"},
      {R"({"version":"7","files":[]} x)", "unexpected 'x'; expected the end of the text"},
      {R"({"version":"7","files":[)", "unexpected end of input; expected a value"},
      {"", "unexpected end of input"},
      {"\"7\"", "invalid type: a string, expected a file list"},
      {R"({"version":"7","files":[],"version":"8"})", "duplicate field `version`"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_manifest(c.json);
    ASSERT_FALSE(manifest.has_value()) << c.json;
    const std::string& text = manifest.error().text;
    EXPECT_EQ(text.rfind("Failed to read JSON: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.fault), std::string::npos) << c.json << "\n" << text;
    EXPECT_NE(text.find(" at line "), std::string::npos) << text;
  }
}

TEST(ParseManifest, NamesTheLineAndColumnOfTheFault) {
  EXPECT_EQ(
      parse_manifest("{\"version\":\"7\",\n\"files\":[{\"path\":\"a\",\"size\":1}]}").error().text,
      "Failed to read JSON: missing field `sha256` at line 2 column 30");
  EXPECT_EQ(parse_manifest("{\"version\":\"7\",\n\"files\":[], x}").error().text.substr(0, 21),
            "Failed to read JSON: ");
  EXPECT_NE(parse_manifest("{\"version\":\"7\",\n\"files\":[], x}")
                .error()
                .text.find("at line 2 column 13"),
            std::string::npos);
}

TEST(ParseManifest, AllowsNestingOf128LevelsButNot129) {
  const auto with_extra = [](const std::string& value) {
    return R"({"version":"7","files":[],"extra":)" + value + "}";
  };
  EXPECT_TRUE(parse_manifest(with_extra(nested(127, ""))).has_value());
  auto deep = parse_manifest(with_extra(nested(128, "")));
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().text.find("recursion limit exceeded"), std::string::npos);
}

// A list past a ceiling is refused with the ceiling named; one at the ceiling passes.
TEST(ParseManifest, RefusesAListPastItsCeilings) {
  const ManifestLimits limits{600, 3, 70};
  const auto list = [](int files, const std::string& path, const std::string& size) {
    std::string text = R"({"version":"7","files":[)";
    for (int i = 0; i < files; ++i) {
      text += (i > 0 ? "," : "") + ("[\"" + path + "\"," + size + ",\"" + DIGEST + "\"]");
    }
    return text + "]}";
  };
  const std::string path_70(70, 'p'), digits_70(70, '1');
  EXPECT_TRUE(parse_manifest(list(3, path_70, "1"), limits).has_value());
  const std::string fits = list(1, "a", "1");
  EXPECT_TRUE(parse_manifest(fits + std::string(600 - fits.size(), ' '), limits).has_value());
  struct Case {
    std::string text, fault;
  } cases[] = {
      {list(4, "a", "1"), "more than the 3 files allowed"},
      {list(1, path_70 + "p", "1"), "a string longer than the 70 bytes allowed"},
      {list(1, "a", digits_70 + "1"), "a number longer than the 70 bytes allowed"},
      {fits + std::string(601 - fits.size(), ' '), "the text is longer than the 600 bytes allowed"},
  };
  for (const auto& c : cases) {
    auto whole = parse_manifest(c.text, limits);
    ASSERT_FALSE(whole.has_value()) << c.fault;
    EXPECT_TRUE(whole.error().text.starts_with("Failed to read JSON: " + c.fault + " at line 1"))
        << whole.error().text;
    std::string_view rest = c.text;
    const JsonSource pieces = [&rest](char* buffer, std::size_t size) -> Result<std::size_t> {
      const std::size_t n = rest.copy(buffer, std::min<std::size_t>(size, 7));
      rest.remove_prefix(n);
      return n;
    };
    auto streamed = parse_manifest(pieces, limits);
    ASSERT_FALSE(streamed.has_value()) << c.fault;
    EXPECT_EQ(streamed.error().text, whole.error().text);  // the same place, in pieces or whole
  }
}

// A source that would inflate without end is read no further than the ceiling.
TEST(ParseManifest, StopsReadingAtTheTextCeiling) {
  std::size_t given = 0;
  const JsonSource endless = [&given](char* buffer, std::size_t size) -> Result<std::size_t> {
    std::fill_n(buffer, size, ' ');
    given += size;
    return size;
  };
  auto read = parse_manifest(endless, ManifestLimits{100000, 10, 10});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text,
            "Failed to read JSON: the text is longer than the 100000 bytes allowed at line 1 "
            "column 100000");
  EXPECT_LE(given, 100000u + 65536u);
}

TEST(ParseState, ReadsRecordsAndKeepsTheLaterOfARepeatedPath) {
  auto state = parse_state(
      R"({"files":{"b":{"size":1,"modified":2,"sha256":"x"},"a":[3,4,"y"],"b":{"sha256":"z","modified":6,"size":5}},"other":1})");
  ASSERT_TRUE(state.has_value()) << state.error().text;
  EXPECT_EQ(*state, (State{{"a", {3, 4, "y"}}, {"b", {5, 6, "z"}}}));
  auto array_form = parse_state(R"([{"c":[1,2,"w"]}])");
  ASSERT_TRUE(array_form.has_value()) << array_form.error().text;
  EXPECT_EQ(*array_form, (State{{"c", {1, 2, "w"}}}));
}

TEST(ParseState, RefusesMalformedState) {
  for (const std::string json : {
           R"({"files":{}} x)",
           R"({"files":{"a":{"size":1,"sha256":"x"}}})",
           R"({"files":[]})",
           R"({"files":{"a":{"size":1,"modified":2.0,"sha256":"x"}}})",
           R"({"files":{"a":[1,2]}})",
           R"({})",
       }) {
    EXPECT_FALSE(parse_state(json).has_value()) << json;
  }
}

}  // namespace
}  // namespace qz
