#include "platform/sha256.h"

#include <gtest/gtest.h>

namespace qz::platform {
namespace {

TEST(Sha256, GivesKnownDigestsFedWholeOrInPieces) {
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.update(c.input);
    EXPECT_EQ(whole.hex_digest(), c.digest);
    Sha256 pieces;
    for (std::size_t at = 0; at < c.input.size(); at += 8191) {
      pieces.update(std::string_view(c.input).substr(at, 8191));
    }
    EXPECT_EQ(pieces.hex_digest(), c.digest);
  }
}

TEST(Sha256, ResetStartsOverWithNothingFed) {
  Sha256 sha;
  sha.update("something else");
  sha.reset();
  sha.update("abc");
  EXPECT_EQ(sha.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  sha.reset();
  EXPECT_EQ(sha.hex_digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace qz::platform
