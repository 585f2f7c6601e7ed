/*
 * Exercises key reading, ids, signing and verifying with generated keys of both kinds. Signatures
 * are made with the private key and checked with a key read back from PEM, so the verifying side
 * holds nothing but the public half.
 */
#include "format/list_key.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "format/list_key_test_support.h"
#include "platform/sha256.h"

namespace qz {
namespace {

std::string sha256_of(std::string_view text) {
  platform::Sha256 hash;
  hash.update(text);
  return hash.digest();
}

// Both kinds run through the same steps, since callers are meant to see no difference between
// them.
TEST(ListKey, BothKindsSignWhatOnlyTheirPublicHalfVerifies) {
  for (const ListKey& key : {make_ed25519_key(), make_p256_key()}) {
    const auto pem = read_public_list_keys(public_pem(key));
    ASSERT_TRUE(pem.has_value()) << pem.error().text;
    ASSERT_EQ(pem->size(), 1u);
    const ListKey& public_key = pem->front();
    EXPECT_EQ(public_key.id, key.id);

    const std::string digest = sha256_of("the text"), other_digest = sha256_of("the text.");
    const auto signature = sign_list_digest(key, digest);
    ASSERT_TRUE(signature.has_value()) << signature.error().text;
    EXPECT_EQ(signature->size(), LIST_SIGNATURE_SIZE);
    EXPECT_TRUE(verify_list_digest(public_key, digest, *signature).has_value());

    std::string flipped = *signature;
    flipped[10] ^= 1;
    const ListKey other = make_ed25519_key();
    // Each tuple spoils one thing: the digest, one bit of the signature, its length (63 bytes), or
    // the key. All must give the same error. For the P-256 round the other key also differs in
    // kind.
    for (const auto& [signed_digest, value, verifier] :
         {std::tuple{other_digest, *signature, public_key}, std::tuple{digest, flipped, public_key},
          std::tuple{digest, signature->substr(1), public_key},
          std::tuple{digest, *signature, other}}) {
      const auto verified = verify_list_digest(verifier, signed_digest, value);
      ASSERT_FALSE(verified.has_value());
      EXPECT_EQ(verified.error().text, "the list's signature does not match the list");
    }
  }
}

// Encodes the key with OpenSSL directly instead of public_key_der, so that the id is checked
// independently of the code that makes it.
TEST(ListKey, IdIsTheSha256OfThePublicKeyInDer) {
  const ListKey key = make_ed25519_key();
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key.key.get(), &der);
  platform::Sha256 hash;
  hash.update(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size)));
  OPENSSL_free(der);
  EXPECT_EQ(key.id, hash.hex_digest());
  EXPECT_EQ(key.id.size(), LIST_KEY_ID_SIZE);
}

TEST(ListKey, ReadsSeveralPublicKeysAndRefusesOthers) {
  const ListKey a = make_ed25519_key();
  const ListKey b = make_p256_key();
  const auto both = read_public_list_keys("comment\n" + public_pem(a) + public_pem(b));
  ASSERT_TRUE(both.has_value()) << both.error().text;
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].id, a.id);
  EXPECT_EQ((*both)[1].id, b.id);

  // P-384 is an EC key as well, so only the check of the curve's name can refuse it.
  const std::string p384 = [] {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
  }();
  std::string damaged = public_pem(a);
  // The BEGIN line takes 26 characters and a line break, so index 40 lies in the base64 body. The
  // markers stay whole, and the block is found but does not decode.
  damaged[40] = '*';
  // The fourth case puts a good key before a bad one: the good key must not be returned alone.
  const std::pair<std::string, std::string> cases[] = {
      {"", "no public key"},
      {"just text\n", "no public key"},
      {p384, "the key is neither Ed25519 nor ECDSA P-256"},
      {public_pem(a) + p384, "the key is neither Ed25519 nor ECDSA P-256"},
      {damaged, "a public key does not read"},
  };
  for (const auto& [pem, reason] : cases) {
    const auto read = read_public_list_keys(pem);
    ASSERT_FALSE(read.has_value()) << reason;
    EXPECT_EQ(read.error().text, reason);
  }
}

}  // namespace
}  // namespace qz
