#include "server/certificate_subject.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "build_config.h"

namespace qz {
namespace {

using Bytes = std::vector<unsigned char>;

// Every certificate of the built-in bundle, as DER, with its subject as the TLS library
// encodes it after a full parse.
std::vector<std::pair<Bytes, Bytes>> bundle_with_subjects() {
  std::vector<std::pair<Bytes, Bytes>> found;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(build::root_certs_pem, static_cast<int>(build::root_certs_pem_size)),
      BIO_free);
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    const int der_size = i2d_X509(certificate, &der);
    unsigned char* subject = nullptr;
    const int subject_size = i2d_X509_NAME(X509_get_subject_name(certificate), &subject);
    found.emplace_back(Bytes(der, der + der_size), Bytes(subject, subject + subject_size));
    OPENSSL_free(der);
    OPENSSL_free(subject);
    X509_free(certificate);
  }
  return found;
}

TEST(CertificateSubject, IsTheSubjectThatAFullParseFinds) {
  const auto bundle = bundle_with_subjects();
  ASSERT_GT(bundle.size(), 0u);
  for (const auto& [der, subject] : bundle) {
    const auto found = certificate_subject(der);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(Bytes(found->begin(), found->end()), subject);
  }
}

TEST(CertificateSubject, NothingForBytesLaidOutOtherwise) {
  const Bytes der = bundle_with_subjects().front().first;
  const Bytes cases[] = {
      {},
      Bytes(der.begin(), der.begin() + der.size() / 2),              // cut short
      {0x31, 0x03, 0x30, 0x01, 0x00},                                // not a sequence
      {0x30, 0x80, 0x30, 0x80, 0x00, 0x00},                          // indefinite lengths (not DER)
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF},                          // a length past the end
      {0x30, 0x08, 0x30, 0x06, 0x02, 0x01, 0x01, 0x30, 0x01, 0x00},  // fields missing
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(certificate_subject(bytes).has_value()) << bytes.size() << " bytes";
  }
}

TEST(CertificateSubject, AVersionOneCertificateHasNoVersionField) {
  // serial, signature, issuer, validity, subject: the subject is the fifth element.
  const Bytes der = {0x30, 0x0F, 0x30, 0x0D, 0x02, 0x01, 0x07, 0x30, 0x00,
                     0x30, 0x00, 0x30, 0x00, 0x30, 0x02, 0x31, 0x00};
  const auto found = certificate_subject(der);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Bytes(found->begin(), found->end()), (Bytes{0x30, 0x02, 0x31, 0x00}));
}

}  // namespace
}  // namespace qz
