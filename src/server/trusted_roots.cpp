#include "server/trusted_roots.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <climits>

namespace qz {

TrustedRoots::TrustedRoots(std::string_view pem) : store_(X509_STORE_new()) {
  if (store_ == nullptr || pem.size() > INT_MAX) return;
  // As libcurl sets up a store of its own: trusted certificates first when building the chain,
  // and a certificate in the bundle is an anchor even when it is not self-signed.
  X509_STORE_set_flags(store_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return;
  STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  for (int i = 0; entries != nullptr && i < sk_X509_INFO_num(entries); ++i) {
    X509* certificate = sk_X509_INFO_value(entries, i)->x509;
    if (certificate != nullptr && X509_STORE_add_cert(store_, certificate) == 1) ++count_;
  }
  sk_X509_INFO_pop_free(entries, X509_INFO_free);
  BIO_free(bio);
  // A duplicate certificate or the bundle's end leaves errors queued; later TLS errors of this
  // thread must not be read against them.
  ERR_clear_error();
}

TrustedRoots::~TrustedRoots() {
  X509_STORE_free(store_);
}

bool TrustedRoots::give_to(void* tls_context) const {
  if (store_ == nullptr) return false;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(tls_context), store_);
  return true;
}

}  // namespace qz
