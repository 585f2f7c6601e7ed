// The built-in trusted roots as the TLS library's certificate store. Every new TLS connection is
// handed this store; the store is the program's fixed trust, not state carried over from one
// conversation to the next.
//
// The bundle is decoded once, but a root certificate is parsed only when a chain asks for a
// certificate of its subject: the TLS library takes about 0.2 ms to parse one (its key above
// all), so parsing the whole public set of some 140 roots cost every start about 25 ms, while a
// connection needs one or two of them. A parsed root stays in the store for later connections.
#pragma once
#include <cstddef>
#include <memory>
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

  // How many certificates the store holds (each parsed when first asked for).
  std::size_t size() const;

  // Makes the store the only trust of a TLS context (an OpenSSL SSL_CTX); the context keeps its
  // own reference. False when the store could not be given.
  bool give_to(void* tls_context) const;

 private:
  struct Bundle;  // the decoded roots, and the store's look-up of them
  std::unique_ptr<Bundle> bundle_;
  x509_store_st* store_;
};

}  // namespace qz
