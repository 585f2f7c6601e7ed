#include "format/json_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qz {
namespace {

// Writes every token down; stops at the token numbered stop_at.
class Recorder final : public JsonHandler {
 public:
  std::string tokens;
  int stop_at = -1;

  bool null() override { return note("null"); }
  bool boolean(bool value) override { return note(value ? "true" : "false"); }
  bool unsigned_integer(std::uint64_t value) override { return note("u" + std::to_string(value)); }
  bool other_number(std::string_view text) override { return note("n" + std::string(text)); }
  bool string(std::string& value) override { return note("s:" + value); }
  bool key(std::string& name) override { return note("k:" + name); }
  bool begin_object() override { return note("{"); }
  bool end_object() override { return note("}"); }
  bool begin_array() override { return note("["); }
  bool end_array() override { return note("]"); }

 private:
  bool note(const std::string& token) {
    tokens += token + " ";
    return --stop_at != -1;
  }
};

std::string tokens_of(std::string_view json) {
  Recorder recorder;
  const auto stop = scan_json(json, recorder);
  if (stop) return "stopped: " + stop->syntax_fault + " @" + std::to_string(stop->offset);
  return recorder.tokens;
}

TEST(ScanJson, HandsOverEveryTokenOfWellFormedText) {
  struct Case {
    std::string json, tokens;
  } cases[] = {
      {" {\"a\" : [1, -2, 3.5, 1e2, 0, true, false, null, {}, []]}\r\n\t",
       "{ k:a [ u1 n-2 n3.5 n1e2 u0 true false null { } [ ] ] } "},
      {"18446744073709551615", "u18446744073709551615 "},
      {"18446744073709551616", "n18446744073709551616 "},
      {"-0", "n-0 "},
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00")",
       "s:\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 "},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "s:caf\xC3\xA9 \xF0\x9F\x98\x80 "},
      {std::string("\"a\\u0000b\"", 10), std::string("s:a\0b ", 6)},
      {"[[[[]]]]", "[ [ [ [ ] ] ] ] "},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.json), c.tokens) << c.json;
}

TEST(ScanJson, RefusesMalformedTextWithItsPlace) {
  struct Case {
    std::string json, result;
  } cases[] = {
      {"", "stopped: unexpected end of input; expected a value @0"},
      {"  ", "stopped: unexpected end of input; expected a value @2"},
      {"{} x", "stopped: unexpected 'x'; expected the end of the text @4"},
      {"{}{}", "stopped: unexpected '{'; expected the end of the text @3"},
      {"[1,]", "stopped: unexpected ']'; expected a value @4"},
      {"[1 2]", "stopped: unexpected '2'; expected ',' or ']' @4"},
      {"{\"a\":1,}", "stopped: unexpected '}'; expected a member name in quotation marks @8"},
      {"{\"a\" 1}", "stopped: unexpected '1'; expected ':' @6"},
      {"{1:2}", "stopped: unexpected '1'; expected a member name in quotation marks @2"},
      {"[1}", "stopped: unexpected '}'; expected ',' or ']' @3"},
      {"01", "stopped: unexpected '1'; expected the end of the text @2"},
      {"1.", "stopped: unexpected end of input; expected a digit after the decimal point @2"},
      {"1e+", "stopped: unexpected end of input; expected a digit in the exponent @3"},
      {"-a", "stopped: unexpected 'a'; expected a digit @2"},
      {"+1", "stopped: unexpected '+'; expected a value @1"},
      {"tru", "stopped: unexpected 't'; expected a value @1"},
      {"nul1", "stopped: unexpected 'n'; expected a value @1"},
      {"\"abc", "stopped: unexpected end of input inside a string @4"},
      {"\"a\tb\"", "stopped: control character byte 9 inside a string @3"},
      {"\"\\x\"", "stopped: unexpected 'x'; expected an escape character @3"},
      {"\"\\u12G4\"", "stopped: unexpected 'G'; expected a hexadecimal digit @6"},
      {"\"\\ud800\"", "stopped: high surrogate without its low surrogate @8"},
      {"\"\\ud800\\u0041\"", "stopped: high surrogate without its low surrogate @14"},
      {"\"\\udc00\"", "stopped: lone low surrogate in \\u escape @8"},
      {"\"\xC3\"", "stopped: invalid UTF-8 in a string @3"},
      {"\"\xED\xA0\x80\"", "stopped: invalid UTF-8 in a string @5"},
      {"\"\xC0\xAF\"", "stopped: invalid UTF-8 in a string @4"},
      {"\xEF\xBB\xBF{}", "stopped: unexpected byte 239; expected a value @1"},
      {"[1]\n\n  x", "stopped: unexpected 'x'; expected the end of the text @8"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.json), c.result) << c.json;
}

// Strings are read eight bytes at a time: a quotation mark, a backslash, a control character or
// a byte that is not UTF-8 is found at every place of a word, and after a byte of 0x80 or above.
TEST(ScanJson, FindsWhatEndsAPlainRunAtEveryPlaceOfAWord) {
  for (std::size_t place = 0; place < 20; ++place) {
    const std::string before(place, 'a');
    const std::string after =
        "\xC3\xA9"
        "bcdefghij";
    EXPECT_EQ(
        tokens_of("\"" + before + "\"" + after),
        "stopped: unexpected byte 195; expected the end of the text @" + std::to_string(place + 3))
        << place;
    EXPECT_EQ(tokens_of("\"" + before + "\\n" + after + "\""), "s:" + before + "\n" + after + " ")
        << place;
    EXPECT_EQ(tokens_of("\"" + before + "\x1F" + after + "\""),
              "stopped: control character byte 31 inside a string @" + std::to_string(place + 2))
        << place;
    EXPECT_EQ(tokens_of("\"" + before + "\x7F\xC3\xA9\""), "s:" + before + "\x7F\xC3\xA9 ")
        << place;
    EXPECT_EQ(tokens_of("\"" + before + "\xC3\xA9" + before + "\xFF" + "\""),
              "stopped: invalid UTF-8 in a string @" + std::to_string(2 * place + 5))
        << place;
    EXPECT_EQ(tokens_of("\"" + before + "\xC3\xA9" + before + "\x20\""),
              "s:" + before + "\xC3\xA9" + before + "  ")
        << place;
  }
}

TEST(ScanJson, StopsWhereTheHandlerSaysSo) {
  Recorder recorder;
  recorder.stop_at = 3;
  const auto stop = scan_json(R"({"a": [12345, 6]})", recorder);
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->syntax_fault, "");
  EXPECT_EQ(stop->offset, 12u);  // just after 12345
  EXPECT_EQ(recorder.tokens, "{ k:a [ u12345 ");
}

// A source that gives the text in pieces of a fixed length, then fails when told to.
JsonSource pieces_of(std::string_view text, std::size_t length, bool fail_at_end = false) {
  return [text, length, fail_at_end, at = std::size_t{0}](
             char* buffer, std::size_t size) mutable -> Result<std::size_t> {
    if (at == text.size() && fail_at_end) return Error{"the connection was lost"};
    const std::size_t n = std::min({length, size, text.size() - at});
    std::copy_n(text.data() + at, n, buffer);
    at += n;
    return n;
  };
}

std::string describe(const std::optional<JsonStop>& stop, const Recorder& recorder) {
  if (!stop) return recorder.tokens;
  if (stop->read_failure) return "failed: " + stop->read_failure->text;
  return "stopped: " + stop->syntax_fault + " @" + std::to_string(stop->offset) + " line " +
         std::to_string(stop->line) + " column " + std::to_string(stop->column);
}

// Whatever pieces the text arrives in, the tokens, faults and places are those of the whole text:
// tokens, escapes, surrogate pairs and UTF-8 sequences cut by the end of a piece included.
TEST(ScanJson, ReadsASourceInAnyPiecesAsTheWholeText) {
  const std::string texts[] = {
      " {\"a\" : [1, -2, 3.5, 1e2, 0, true, false, null, {}, []]}\r\n\t",
      "18446744073709551615",
      "[184467440737095516150, -12.5e+3, 0.25]",
      R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00")",
      "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC\"",
      "[\n\"a\",\n  \"b\xC3\"\n]",
      "[\n\n  \"\xF0\x9F\x98\"",
      "[1,\n 2,\n tru]",
      "[1,\n\n nul",
      "\"\\ud800\\u0041\"",
      "{\"k\":\"\\ud800\"}",
      "[1]\n\n  x",
      "\"abc",
      std::string(70000, ' ') + "[\n" + std::string(70000, 'x') + "]",
      "[\"" + std::string(70000, 'x') + "\xC3\xA9\", 1234567]",
  };
  for (const std::string& text : texts) {
    Recorder whole;
    const std::string expected = describe(scan_json(text, whole), whole);
    for (const std::size_t length : {1, 2, 3, 7, 65536}) {
      Recorder streamed;
      EXPECT_EQ(describe(scan_json(pieces_of(text, length), streamed), streamed), expected)
          << text.substr(0, 40) << " in pieces of " << length;
    }
  }
}

TEST(ScanJson, ReportsASourceThatFailsAfterReadingItToItsEnd) {
  for (const std::string text : {"[1, 2]", "[1, x", "[1, 2] x y z"}) {
    Recorder recorder;
    EXPECT_EQ(describe(scan_json(pieces_of(text, 2, true), recorder), recorder),
              "failed: the connection was lost")
        << text;
  }
}

}  // namespace
}  // namespace qz
