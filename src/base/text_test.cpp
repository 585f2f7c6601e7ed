/*
 * Pins down the text helpers at their edges: white space of one to three bytes, the kinds of
 * ill-formed UTF-8, and surrogates with and without a partner.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  abc\t\r\n", "abc"},
      {"\xC2\xA0"
       "a b\xE3\x80\x80",
       "a b"},                             // U+00A0 and U+3000
      {"\xE2\x80\xA8x\xE2\x80\x8A", "x"},  // U+2028 and U+200A
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is not white space
      {" \x0B\x0C", ""},
      {"\xC2\x85y\xE1\x9A\x80", "y"},  // U+0085 and U+1680
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8, ValidatesAndReplaces) {
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  // In order: a sequence cut short, an overlong "/", the surrogate U+D800, U+110000, and a byte
  // that can't start a sequence.
  for (std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(replace_invalid_utf8("a\xFF"
                                 "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Utf16, RoundTripsIncludingSurrogatePairs) {
  const std::string text = "C:\\Users\\J\xC3\xB6rg \xF0\x9F\x98\x80";
  EXPECT_EQ(from_utf16(to_utf16(text)), text);
  EXPECT_EQ(to_utf16("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
  const std::u16string unpaired{u'a', 0xD800, u'b'};
  EXPECT_EQ(from_utf16(unpaired),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(from_utf16_keeping_surrogates(unpaired),
            "a\xED\xA0\x80"
            "b");
  // The kept surrogate makes the result invalid UTF-8, so code that requires valid text must not
  // be given it.
  EXPECT_FALSE(is_valid_utf8(from_utf16_keeping_surrogates(unpaired)));
  EXPECT_EQ(from_utf16_keeping_surrogates(to_utf16(text)), text);
}

}  // namespace
}  // namespace qz
