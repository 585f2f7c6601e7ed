/*
 * Refuses every token key with one fixed error, whatever the arguments hold.
 */
#include "platform/token_key.h"

namespace qz::platform {

Result<EVP_PKEY*> open_token_key(const std::string&, const std::string&, const std::string&) {
  return Error{"this build signs with key files only: sign with a token from the Linux build"};
}

}  // namespace qz::platform
