// SHA-256 through CNG (BCrypt), which uses the CPU's SHA instructions where present.
#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>

#include "platform/sha256.h"

namespace qz::platform {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The algorithm provider, opened once for the process: opening it is the costly part.
BCRYPT_ALG_HANDLE sha256_provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      std::abort();
    }
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  void destroy() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
  }
  ~State() { destroy(); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
  state_->destroy();
  // Without the hash object nothing could be checked; a silent wrong digest is worse.
  if (!BCRYPT_SUCCESS(
          BCryptCreateHash(sha256_provider(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    std::abort();
  }
}

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes a 32-bit length.
  while (!bytes.empty()) {
    const ULONG piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, data, piece, 0))) std::abort();
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::hex_digest() {
  UCHAR digest[32];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) std::abort();
  std::string hex;
  for (UCHAR byte : digest) {
    hex += HEX_DIGITS[byte >> 4];
    hex += HEX_DIGITS[byte & 15];
  }
  return hex;
}

}  // namespace qz::platform
