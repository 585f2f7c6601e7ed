#include "server/trusted_roots.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <cstring>
#include <vector>

#include "server/certificate_subject.h"

namespace qz {

namespace {

// One root of the bundle, decoded from PEM but not parsed.
struct Root {
  std::vector<unsigned char> der;
  bool trusted_form = false;  // "TRUSTED CERTIFICATE": the certificate, then its trust settings
  X509_NAME* subject = nullptr;
};

X509* parse(const Root& root) {
  const unsigned char* at = root.der.data();
  const long length = static_cast<long>(root.der.size());
  return root.trusted_form ? d2i_X509_AUX(nullptr, &at, length) : d2i_X509(nullptr, &at, length);
}

}  // namespace

struct TrustedRoots::Bundle {
  std::vector<Root> roots;
  X509_LOOKUP_METHOD* method = nullptr;

  ~Bundle() {
    for (Root& root : roots) X509_NAME_free(root.subject);
    X509_LOOKUP_meth_free(method);
  }

  // Reads every certificate of the PEM text with its subject name; other blocks are skipped.
  void decode(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    while (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
      const bool plain =
          std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0;
      const bool trusted = std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
      if (plain || trusted) add({data, static_cast<std::size_t>(length)}, trusted);
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
    }
    BIO_free(bio);
  }

  void add(std::span<const unsigned char> der, bool trusted_form) {
    const auto subject = certificate_subject(der);
    if (!subject) return;
    const unsigned char* at = subject->data();
    X509_NAME* name = d2i_X509_NAME(nullptr, &at, static_cast<long>(subject->size()));
    if (name == nullptr) return;
    roots.push_back(Root{{der.begin(), der.end()}, trusted_form, name});
  }

  // Parses the roots of that subject into the store; true when the store holds one of them.
  bool add_to_store(X509_STORE* store, const X509_NAME* name) const {
    bool added = false;
    for (const Root& root : roots) {
      if (X509_NAME_cmp(root.subject, name) != 0) continue;
      // A root that does not parse is left out, and so are the errors that it queued: the
      // handshake's own errors are read from the same queue.
      ERR_set_mark();
      X509* certificate = parse(root);
      if (certificate != nullptr && X509_STORE_add_cert(store, certificate) == 1) added = true;
      X509_free(certificate);
      ERR_pop_to_mark();
    }
    return added;
  }

  // The store's look-up by subject, as the library's own look-ups answer it: the matching roots go
  // into the store, and one of them is given.
  static int find_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                             X509_OBJECT* found) {
    const auto* bundle = static_cast<const Bundle*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (type != X509_LU_X509 || !bundle->add_to_store(store, name)) return 0;
    if (!X509_STORE_lock(store)) return 0;
    X509_OBJECT* held = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
    X509* certificate = held != nullptr ? X509_OBJECT_get0_X509(held) : nullptr;
    const bool given = certificate != nullptr && X509_OBJECT_set1_X509(found, certificate) == 1;
    X509_STORE_unlock(store);
    // The caller takes its own reference to what is found: the one taken here goes back.
    if (given) X509_free(certificate);
    return given ? 1 : 0;
  }
};

TrustedRoots::TrustedRoots(std::string_view pem)
    : bundle_(std::make_unique<Bundle>()), store_(X509_STORE_new()) {
  if (store_ == nullptr || pem.size() > INT_MAX) return;
  // As libcurl sets up a store of its own: trusted certificates first when building the chain,
  // and a certificate in the bundle is an anchor even when it is not self-signed.
  X509_STORE_set_flags(store_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  bundle_->decode(pem);
  // The bundle's end leaves an error queued; later TLS errors of this thread must not be read
  // against it.
  ERR_clear_error();
  bundle_->method = X509_LOOKUP_meth_new("qz built-in roots");
  X509_LOOKUP* lookup = nullptr;
  if (bundle_->method != nullptr &&
      X509_LOOKUP_meth_set_get_by_subject(bundle_->method, Bundle::find_by_subject) == 1) {
    lookup = X509_STORE_add_lookup(store_, bundle_->method);
  }
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, bundle_.get()) != 1) {
    X509_STORE_free(store_);  // a store that can find no root is given to no connection
    store_ = nullptr;
  }
}

TrustedRoots::~TrustedRoots() {
  X509_STORE_free(store_);  // before the look-up method that it uses
}

std::size_t TrustedRoots::size() const {
  return store_ != nullptr ? bundle_->roots.size() : 0;
}

bool TrustedRoots::give_to(void* tls_context) const {
  if (store_ == nullptr) return false;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(tls_context), store_);
  return true;
}

}  // namespace qz
