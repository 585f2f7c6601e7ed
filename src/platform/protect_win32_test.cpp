#include <string>

#include <gtest/gtest.h>

#include "platform/protect.h"

namespace qz::platform {
namespace {

TEST(DataProtection, RoundTripsAnyBytesForThisUser) {
  for (const std::string& plain :
       {std::string(), std::string("hunter22"), std::string("\0\xff\"\\ \xc3\xa9", 7)}) {
    auto blob = protect_bytes(plain);
    ASSERT_TRUE(blob.has_value()) << blob.error().text;
    if (!plain.empty()) {
      EXPECT_EQ(blob->find(plain), std::string::npos);
    }
    auto back = unprotect_bytes(*blob);
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(*back, plain);
  }
}

TEST(DataProtection, ChangedOrForeignBlobDoesNotUnprotect) {
  auto blob = protect_bytes("hunter22");
  ASSERT_TRUE(blob.has_value());
  std::string changed = *blob;
  changed[changed.size() - 1] = static_cast<char>(changed.back() ^ 0x01);
  EXPECT_FALSE(unprotect_bytes(changed).has_value());
  EXPECT_FALSE(unprotect_bytes(blob->substr(0, blob->size() / 2)).has_value());
  EXPECT_FALSE(unprotect_bytes("not a blob at all").has_value());
}

}  // namespace
}  // namespace qz::platform
