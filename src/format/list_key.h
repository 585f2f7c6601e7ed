// The keys that sign file lists: Ed25519, or ECDSA on P-256 for tokens that cannot hold an
// Ed25519 key. Both sign the SHA-256 of the signed text (signed_list_digest): Ed25519 takes its
// 32 bytes as the message, ECDSA as the digest (ECDSA with SHA-256 of the text). Both signatures
// are 64 bytes (ECDSA's as r and s, 32 bytes each, big-endian).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace qz {

// A key of one of the two kinds, public or private, with the id that lists name it by.
struct ListKey {
  std::string id;  // LIST_KEY_ID_SIZE lower-case hex digits
  std::shared_ptr<EVP_PKEY> key;
};

// Takes the key (which it frees when the last copy goes). Error: a key of another kind.
Result<ListKey> list_key(EVP_PKEY* key);

// Every public key of a PEM text ("PUBLIC KEY" blocks). Error: none, one that does not read, or
// a key of another kind.
Result<std::vector<ListKey>> read_public_list_keys(std::string_view pem);

// The key of a DER SubjectPublicKeyInfo. Error: one that does not read, or a key of another kind.
Result<ListKey> read_public_list_key_der(std::string_view der);

// The key's public half as DER SubjectPublicKeyInfo (what its id is the SHA-256 of).
std::string public_key_der(const ListKey& key);

// Error: "the list's signature does not match the list".
Result<void> verify_list_digest(const ListKey& key, std::string_view digest,
                                std::string_view signature);

// The 64-byte signature of a 32-byte digest by a private key (a key in a token signs inside the
// token). Error: the signing library's complaint.
Result<std::string> sign_list_digest(const ListKey& key, std::string_view digest);

}  // namespace qz
