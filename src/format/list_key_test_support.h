// For unit tests: fresh list keys of both kinds, and lists signed by them.
#pragma once
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

#include "format/key_statement.h"
#include "format/list_key.h"
#include "format/list_signature.h"
#include "format/manifest_json.h"

namespace qz {

inline ListKey make_ed25519_key() {
  return *list_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

inline ListKey make_p256_key() {
  return *list_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// The key's public half as a PEM block.
inline std::string public_pem(const ListKey& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key.key.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

inline ListSignature sign_list(const ListKey& key, ListKind kind, const Manifest& list,
                               std::uint64_t serial) {
  return {key.id, serial, *sign_list_digest(key, signed_list_digest(kind, list, serial)),
          std::nullopt};
}

// The list's JSON with the member "signature" made by the key.
inline std::string signed_list_json(const ListKey& key, ListKind kind, const Manifest& list,
                                    std::uint64_t serial) {
  return manifest_json(list, sign_list(key, kind, list, serial));
}

// The list's JSON carrying the key statement, with the member "signature" made by the key under
// the statement's epoch (or under `epoch` when given: a list of another epoch).
inline std::string stated_list_json(const ListKey& key, ListKind kind, const Manifest& list,
                                    std::uint64_t serial, const KeyStatement& statement,
                                    std::optional<std::uint64_t> epoch = std::nullopt) {
  const std::string digest =
      signed_list_digest(kind, list, serial, std::nullopt, epoch.value_or(statement.epoch));
  return manifest_json(list,
                       ListSignature{key.id, serial, *sign_list_digest(key, digest), std::nullopt},
                       &statement);
}

}  // namespace qz
