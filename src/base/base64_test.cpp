#include "base/base64.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},      {"f", "Zg=="},        {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {":", "Og=="}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

}  // namespace
}  // namespace qz
