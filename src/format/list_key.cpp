/*
 * Puts Ed25519 and P-256 keys of OpenSSL behind one key type and one 64-byte signature form. The
 * readers end in list_key, which takes ownership, refuses other kinds and derives the id; signing
 * and verifying rely on that and treat a key that is not Ed25519 as P-256. OpenSSL handles ECDSA
 * signatures in DER, so ecdsa_raw converts after signing and ecdsa_der before verifying. Reading
 * and verifying empty OpenSSL's error queue, which the thread's calls share, so that an old
 * failure is not reported as the reason for a later one.
 */
#include "format/list_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

#include "format/list_signature.h"
#include "platform/sha256.h"

namespace qz {
namespace {

// Bytes in r or in s; the two together fill the 64 bytes of a signature.
constexpr std::size_t P256_SCALAR = 32;

// The free function is part of the type, so the deleter holds no state and each alias below
// releases its object with the matching OpenSSL call on every return path.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG, ECDSA_SIG_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;

// The newest entry of OpenSSL's error queue, which it then empties.
std::string library_fault() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  // A call can fail without queueing an entry, and then there is no code to turn into text.
  if (code == 0) return "the signing library gave no reason";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The public half in DER (SubjectPublicKeyInfo); empty when it cannot be written.
std::string public_der(EVP_PKEY* key) {
  // A null pointer makes i2d_PUBKEY allocate the buffer itself, which then has to be released with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key, &der);
  if (size <= 0) return {};
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return out;
}

// All EC curves share one base id, so the group name has to decide; prime256v1 is OpenSSL's name
// for P-256.
bool is_p256(EVP_PKEY* key) {
  char group[64] = {};
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         EVP_PKEY_get_group_name(key, group, sizeof group, nullptr) == 1 &&
         std::strcmp(group, "prime256v1") == 0;
}

bool is_ed25519(const ListKey& key) {
  return EVP_PKEY_get_base_id(key.key.get()) == EVP_PKEY_ED25519;
}

// ECDSA's DER form as r and s of 32 bytes each; empty when it is not one.
std::string ecdsa_raw(const std::string& der) {
  auto p = reinterpret_cast<const unsigned char*>(der.data());
  EcdsaSignature signature(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!signature) return {};
  std::string raw(2 * P256_SCALAR, '\0');
  auto out = reinterpret_cast<unsigned char*>(raw.data());
  // DER drops leading zero bytes, so r and s vary in length. BN_bn2binpad pads on the left,
  // turning a 31-byte r into 00 and its 31 bytes, and returns -1 for a number that needs more than
  // 32.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, P256_SCALAR) < 0 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + P256_SCALAR, P256_SCALAR) < 0) {
    return {};
  }
  return raw;
}

// The inverse of ecdsa_raw. It reads 64 bytes without looking at the size, so the caller must have
// checked it. Empty on failure.
std::string ecdsa_der(std::string_view raw) {
  EcdsaSignature signature(ECDSA_SIG_new());
  auto in = reinterpret_cast<const unsigned char*>(raw.data());
  BIGNUM* r = BN_bin2bn(in, P256_SCALAR, nullptr);
  BIGNUM* s = BN_bin2bn(in + P256_SCALAR, P256_SCALAR, nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds; until then they are freed by hand,
  // and BN_free accepts null.
  if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  const int size = i2d_ECDSA_SIG(signature.get(), &der);
  if (size <= 0) return {};
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return out;
}

}  // namespace

Result<ListKey> list_key(EVP_PKEY* raw_key) {
  // Owned from the first step, so a refused key is freed here too and callers must not free it
  // after this call.
  std::shared_ptr<EVP_PKEY> key(raw_key, EVP_PKEY_free);
  const std::string der = public_der(key.get());
  // The kind is read from the public half, which every key (one in a token too) gives.
  auto p = reinterpret_cast<const unsigned char*>(der.data());
  // When the public half could not be written, der is empty, nothing parses, and the key is
  // refused below.
  Key public_half(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!public_half || (EVP_PKEY_get_base_id(public_half.get()) != EVP_PKEY_ED25519 &&
                       !is_p256(public_half.get()))) {
    return Error{"the key is neither Ed25519 nor ECDSA P-256"};
  }
  platform::Sha256 hash;
  // Hashing only the public half gives a private key and its public counterpart the same id.
  hash.update(der);
  return ListKey{hash.hex_digest(), std::move(key)};
}

Result<ListKey> read_public_list_key_der(std::string_view der) {
  auto p = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  // d2i_PUBKEY moves p past what it read, so p must land on the end: a 44-byte key followed by one
  // more byte is refused.
  const bool whole =
      key != nullptr && p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
  ERR_clear_error();
  if (!whole) {
    // list_key has not taken the key yet, so it is freed here; null is accepted.
    EVP_PKEY_free(key);
    return Error{"a public key does not read"};
  }
  return list_key(key);
}

std::string public_key_der(const ListKey& key) {
  return public_der(key.key.get());
}

// Text outside the blocks is skipped, but the first bad block refuses the whole input, so a caller
// never gets a partial set of keys.
Result<std::vector<ListKey>> read_public_list_keys(std::string_view pem) {
  constexpr std::string_view begin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view end = "-----END PUBLIC KEY-----";
  std::vector<ListKey> keys;
  // Block by block: OpenSSL's reader does not tell the end of the text from a damaged block.
  for (auto start = pem.find(begin); start != std::string_view::npos;
       start = pem.find(begin, start + begin.size())) {
    const auto stop = pem.find(end, start);
    if (stop == std::string_view::npos) return Error{"a public key does not read"};
    const std::string_view block = pem.substr(start, stop + end.size() - start);
    Bio bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    ERR_clear_error();
    if (key == nullptr) return Error{"a public key does not read"};
    auto read = list_key(key);
    if (!read.has_value()) return read.error();
    keys.push_back(std::move(*read));
  }
  if (keys.empty()) return Error{"no public key"};
  return keys;
}

Result<void> verify_list_digest(const ListKey& key, std::string_view digest,
                                std::string_view signature) {
  const Error mismatch{"the list's signature does not match the list"};
  // Must come before ecdsa_der, which reads 64 bytes unconditionally.
  if (signature.size() != LIST_SIGNATURE_SIZE) return mismatch;
  const auto message = reinterpret_cast<const unsigned char*>(digest.data());
  bool verified = false;
  if (is_ed25519(key)) {
    DigestContext context(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest type is given and the 32 bytes go in as the
    // message, in one call.
    verified =
        context &&
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), message, digest.size()) == 1;
  } else {
    const std::string der = ecdsa_der(signature);
    KeyContext context(EVP_PKEY_CTX_new(key.key.get(), nullptr));
    // EVP_PKEY_verify takes the bytes as a finished digest and does not hash them again. Only 1
    // means a match; 0 and negative values are failures.
    verified = context && !der.empty() && EVP_PKEY_verify_init(context.get()) == 1 &&
               EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(der.data()),
                               der.size(), message, digest.size()) == 1;
  }
  ERR_clear_error();
  if (!verified) return mismatch;
  return ok();
}

Result<std::string> sign_list_digest(const ListKey& key, std::string_view digest) {
  const auto message = reinterpret_cast<const unsigned char*>(digest.data());
  // EVP_PKEY_get_size is an upper bound: 64 for Ed25519, 72 for a P-256 signature in DER. The
  // signing call replaces size with the length it really wrote.
  std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(key.key.get())), '\0');
  std::size_t size = signature.size();
  auto out = reinterpret_cast<unsigned char*>(signature.data());
  bool made = false;
  if (is_ed25519(key)) {
    DigestContext context(EVP_MD_CTX_new());
    made = context &&
           EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.key.get()) == 1 &&
           EVP_DigestSign(context.get(), out, &size, message, digest.size()) == 1;
  } else {
    KeyContext context(EVP_PKEY_CTX_new(key.key.get(), nullptr));
    made = context && EVP_PKEY_sign_init(context.get()) == 1 &&
           EVP_PKEY_sign(context.get(), out, &size, message, digest.size()) == 1;
  }
  if (!made) return Error{library_fault()};
  signature.resize(size);
  if (is_ed25519(key)) return signature;
  // Ed25519 output is already the raw 64 bytes; only the DER of ECDSA has to be brought to that
  // form.
  std::string raw = ecdsa_raw(signature);
  if (raw.empty()) return Error{"the key gave a signature that is not ECDSA"};
  return raw;
}

}  // namespace qz
