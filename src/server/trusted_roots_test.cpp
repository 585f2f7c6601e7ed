#include "server/trusted_roots.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(TrustedRoots, HoldsEveryCertificateOfTheBuiltInBundle) {
  const std::string_view pem(build::root_certs_pem, build::root_certs_pem_size);
  ASSERT_GT(certificates_in(pem), 0u);
  EXPECT_EQ(TrustedRoots(pem).size(), certificates_in(pem));
}

TEST(TrustedRoots, TextAroundTheCertificatesIsSkipped) {
  const std::string_view roots(build::root_certs_pem, build::root_certs_pem_size);
  const std::string pem = "a note before\n" + std::string(roots) + "\nand one after\n";
  EXPECT_EQ(TrustedRoots(pem).size(), certificates_in(roots));
}

TEST(TrustedRoots, ABundleWithoutCertificatesTrustsNothing) {
  for (std::string_view pem : {"", "not a certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n"}) {
    EXPECT_EQ(TrustedRoots(pem).size(), 0u) << pem;
  }
}

}  // namespace
}  // namespace qz
