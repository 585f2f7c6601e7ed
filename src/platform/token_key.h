// A private key kept in a hardware token or HSM, used through its PKCS#11 module: the key signs
// inside the token and never leaves it. POSIX: OpenSSL's PKCS#11 engine (Debian's
// libengine-pkcs11-openssl), which takes the key's pkcs11: URI. The Windows build's OpenSSL has no
// engines: there a token key is refused, and operators sign from Linux.
#pragma once
#include <string>

#include "base/result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace qz::platform {

// The key named by uri in a token of the module, after logging in with pin; the caller frees it.
// Error: "the token refused the PIN (wrong PIN)", "the token's PIN is locked", "no key URI in the
// token (or the token can't be found)", or what the engine or module said.
Result<EVP_PKEY*> open_token_key(const std::string& module, const std::string& uri,
                                 const std::string& pin);

}  // namespace qz::platform
