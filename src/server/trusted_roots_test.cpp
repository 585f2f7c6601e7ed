#include "server/trusted_roots.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>
#include <vector>

#include "build_config.h"

namespace qz {
namespace {

std::size_t certificates_in(std::string_view pem) {
  std::size_t count = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++count;
  }
  return count;
}

const std::string_view BUILT_IN(build::root_certs_pem, build::root_certs_pem_size);

TEST(TrustedRoots, HoldsEveryCertificateOfTheBuiltInBundle) {
  ASSERT_GT(certificates_in(BUILT_IN), 0u);
  EXPECT_EQ(TrustedRoots(BUILT_IN).size(), certificates_in(BUILT_IN));
}

TEST(TrustedRoots, TextAroundTheCertificatesIsSkipped) {
  const std::string pem = "a note before\n" + std::string(BUILT_IN) + "\nand one after\n";
  EXPECT_EQ(TrustedRoots(pem).size(), certificates_in(BUILT_IN));
}

TEST(TrustedRoots, ABundleWithoutCertificatesTrustsNothing) {
  for (std::string_view pem : {"", "not a certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n"}) {
    EXPECT_EQ(TrustedRoots(pem).size(), 0u) << pem;
  }
}

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

std::vector<Certificate> parsed(std::string_view pem) {
  std::vector<Certificate> found;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    found.emplace_back(certificate, X509_free);
  }
  return found;
}

// A self-signed certificate that no bundle holds, under the subject of a bundle's root.
Certificate stranger_named_as(X509* root) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Certificate made(X509_new(), X509_free);
  X509_set_version(made.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(made.get()), 7);
  X509_set_subject_name(made.get(), X509_get_subject_name(root));
  X509_set_issuer_name(made.get(), X509_get_subject_name(root));
  X509_gmtime_adj(X509_getm_notBefore(made.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(made.get()), 3600);
  X509_set_pubkey(made.get(), key);
  X509_sign(made.get(), key, EVP_sha256());
  EVP_PKEY_free(key);
  return made;
}

// The verification result of the certificate alone against the store.
int verification_error(X509_STORE* store, X509* certificate) {
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
  X509_STORE_CTX_init(check.get(), store, certificate, nullptr);
  X509_verify_cert(check.get());
  return X509_STORE_CTX_get_error(check.get());
}

// The same against the store given to a TLS context.
int verify_with(const TrustedRoots& roots, X509* certificate) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
  EXPECT_TRUE(roots.give_to(context.get()));
  return verification_error(SSL_CTX_get_cert_store(context.get()), certificate);
}

// The store parses a root only when a chain asks for it; each verification gives what a store
// holding the whole bundle parsed gives (the same result, the same error).
TEST(TrustedRoots, VerifiesAsAStoreOfTheWholeParsedBundle) {
  const TrustedRoots roots(BUILT_IN);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> whole(X509_STORE_new(), X509_STORE_free);
  X509_STORE_set_flags(whole.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  auto bundle = parsed(BUILT_IN);
  ASSERT_FALSE(bundle.empty());
  for (const auto& root : bundle) X509_STORE_add_cert(whole.get(), root.get());
  const auto expected = [&whole](X509* certificate) {
    return verification_error(whole.get(), certificate);
  };
  std::size_t trusted = 0;
  for (const auto& root : bundle) {
    const int error = verify_with(roots, root.get());
    EXPECT_EQ(error, expected(root.get()));
    trusted += error == X509_V_OK;
  }
  EXPECT_GT(trusted, 0u);
  const auto stranger = stranger_named_as(bundle.front().get());
  EXPECT_NE(verify_with(roots, stranger.get()), X509_V_OK);
  EXPECT_EQ(verify_with(roots, stranger.get()), expected(stranger.get()));
}

}  // namespace
}  // namespace qz
