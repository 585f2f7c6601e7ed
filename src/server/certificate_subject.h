// Where a certificate's subject name lies in its DER encoding, found without parsing the rest of
// the certificate: enough to tell which certificate a chain asks for before paying for a parse.
#pragma once
#include <optional>
#include <span>

namespace qz {

// The DER bytes of the subject Name of an X.509 certificate:
//   Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
//                              signature, issuer, validity, subject, ... }, ... }
// Nothing when the bytes are not laid out so (definite lengths only, as DER has them).
std::optional<std::span<const unsigned char>> certificate_subject(
    std::span<const unsigned char> der);

}  // namespace qz
