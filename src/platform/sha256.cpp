// SHA-256 through libcrypto's EVP interface, which picks the CPU's SHA instructions when present.
#include <openssl/evp.h>

#include <cstdlib>

#include "platform/sha256.h"

namespace qz::platform {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The algorithm, fetched once: an implicit fetch on every start costs the provider lookup, with
// its locks, for each file.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) std::abort();
  return algorithm;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Without a context or the digest nothing could be checked; a silent wrong digest is worse.
  if (state_->context == nullptr) std::abort();
  reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
  if (EVP_DigestInit_ex(state_->context, sha256_algorithm(), nullptr) != 1) std::abort();
}

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) std::abort();
}

std::string Sha256::digest() {
  std::string bytes(32, '\0');
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, reinterpret_cast<unsigned char*>(bytes.data()),
                         &length) != 1 ||
      length != 32) {
    std::abort();
  }
  return bytes;
}

std::string Sha256::hex_digest() {
  // Made at its final length: a string grown by appending keeps about twice the room, which
  // 100,000 digests in memory feel.
  const std::string bytes = digest();
  std::string hex(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    hex[2 * i] = HEX_DIGITS[byte >> 4];
    hex[2 * i + 1] = HEX_DIGITS[byte & 15];
  }
  return hex;
}

}  // namespace qz::platform
