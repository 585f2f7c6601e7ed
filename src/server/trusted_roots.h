// The built-in trusted roots, parsed once into the TLS library's certificate store. Every new TLS
// connection is handed this store, so a connection costs a handshake and no parsing; the store is
// the program's fixed trust, not state carried over from one conversation to the next.
#pragma once
#include <cstddef>
#include <string_view>

struct x509_store_st;

namespace qz {

class TrustedRoots {
 public:
  // pem: the bundle of root certificates. Anything in it that is not a certificate is skipped;
  // a bundle without one certificate gives a store that trusts nothing.
  explicit TrustedRoots(std::string_view pem);
  ~TrustedRoots();
  TrustedRoots(const TrustedRoots&) = delete;
  TrustedRoots& operator=(const TrustedRoots&) = delete;

  // How many certificates the store holds.
  std::size_t size() const { return count_; }

  // Makes the store the only trust of a TLS context (an OpenSSL SSL_CTX); the context keeps its
  // own reference. False when the store could not be given.
  bool give_to(void* tls_context) const;

 private:
  x509_store_st* store_;
  std::size_t count_ = 0;
};

}  // namespace qz
