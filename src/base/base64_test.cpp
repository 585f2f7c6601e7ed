/*
 * Checks that known pairs of bytes and text convert both ways, and that near misses of valid text
 * fail with the documented error.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},      {"f", "Zg=="},        {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {":", "Og=="}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64_encode(in), out) << in;
    const auto back = base64_decode(out);
    ASSERT_TRUE(back.has_value()) << out;
    EXPECT_EQ(*back, in);
  }
}

TEST(Base64, DecodingRefusesEveryOtherSpelling) {
  // "Zh==" and "Zm9=" have the right shape but set bits below the last byte; "Z===" fails because
  // at most two "=" count as padding.
  for (const char* text : {"Zg=", "Zg", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm 9", "Zm9v\n",
                           "Zm-v", "Zm_v", "=Zm9"}) {
    const auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error().text, "not base64");
  }
}

}  // namespace
}  // namespace qz
