// What a studio's signature over a file list covers and how it travels in the list. Not the list's
// bytes (JSON has many spellings of one list) but what a launcher acts on, in one fixed text:
//
//   "qz signed file list 1\n"
//   "kind " + ("game" or "hd") + "\n"
//   "version " + counted(version) + "\n"
//   for a list signed under a key statement (key_statement.h) of an epoch above 0,
//   "epoch " + decimal epoch + "\n"
//   "serial " + decimal serial + "\n"
//   and, for a list that expires, "expires " + decimal seconds since 1970-01-01 UTC + "\n"
//   "files " + decimal count of entries + "\n"
//   then for each entry, in list order: counted(path) + " " + decimal size + " " +
//   counted(sha256) + "\n"
//
// where counted(text) is the decimal byte length of the text, ":" and its bytes, so that no text
// can pass for another field. The key signs the text's SHA-256 (list_key.h), which is computed as
// the text is made, without holding it. The list carries the signature as its top-level member
// "signature":
// {"key_id":"<64 hex digits>","serial":<0..2^53>,"value":"<base64 of 64 bytes>"}, with
// "expires":<0..2^53> after the serial for a list that expires. A launcher that does not check
// signatures reads the list as if the member were absent.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "format/manifest.h"

namespace qz {

enum class ListKind { Game, Hd };

// The highest serial: every serial is exact as a JSON number in any reader.
inline constexpr std::uint64_t MAX_LIST_SERIAL = std::uint64_t{1} << 53;
// Both kinds of key give 64 bytes: Ed25519, and ECDSA P-256 as r and s of 32 bytes each.
inline constexpr std::size_t LIST_SIGNATURE_SIZE = 64;
// A key's id: the SHA-256 of its public key (DER SubjectPublicKeyInfo) in lower-case hex.
inline constexpr std::size_t LIST_KEY_ID_SIZE = 64;

struct ListSignature {
  std::string key_id;
  std::uint64_t serial = 0;
  std::string value;                     // the raw signature bytes
  std::optional<std::uint64_t> expires;  // seconds since 1970-01-01 UTC; none: never
};

// Appends counted(text): its decimal byte length, ":" and its bytes (the signed texts' form).
void append_counted(std::string& out, std::string_view text);

// The text that is signed for this list under this serial (and expiry, and the epoch of the key
// statement it travels with: a list signed in one epoch never passes for one of another).
std::string signed_list_text(ListKind kind, const Manifest& list, std::uint64_t serial,
                             std::optional<std::uint64_t> expires = std::nullopt,
                             std::optional<std::uint64_t> epoch = std::nullopt);

// Its SHA-256 (32 bytes): what the key signs.
std::string signed_list_digest(ListKind kind, const Manifest& list, std::uint64_t serial,
                               std::optional<std::uint64_t> expires = std::nullopt,
                               std::optional<std::uint64_t> epoch = std::nullopt);

// The member's value as the list carries it (compact JSON).
std::string signature_json(const ListSignature& signature);

// The signature of a list from its "signature" members as read (Manifest::signatures). Error:
// why the list counts as not signed, in the launcher's words ("the list is not signed", "the
// list is signed more than once", or what is wrong with the member).
Result<ListSignature> read_list_signature(const std::vector<std::string>& members);

}  // namespace qz
