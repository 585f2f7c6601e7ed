// The studio's key that signs the file lists of a publish: a PEM file that only its owner can
// read (encrypted ones opened with a passphrase), or a key in a token named by its pkcs11: URI.
#pragma once
#include <optional>
#include <string>

#include "base/result.h"
#include "format/list_key.h"

namespace qz::publish {

struct SigningKeyOptions {
  std::string key;                           // a PEM file, or a pkcs11: URI with a module
  std::optional<std::string> pass_file;      // its first line is the passphrase or PIN; "-": stdin
  std::optional<std::string> pkcs11_module;  // the token's PKCS#11 library
};

// Opens the key and proves that it signs: a test text signed with it must verify with its public
// half. Error: what is wrong, in the operator's words (a key others can read, a missing or wrong
// passphrase or PIN, no such key, a key of another kind).
Result<ListKey> open_signing_key(const SigningKeyOptions& options);

}  // namespace qz::publish
