// A key statement: what an offline root key says about the list keys, so that a leaked list key can
// be dropped without a new launcher. It names the list keys valid in an epoch (a whole number that
// only rises), and may expire. The root key signs the SHA-256 of one fixed text, in the counted
// form of list_signature.h:
//
//   "qz key statement 1\n"
//   "epoch " + decimal epoch + "\n"
//   and, for a statement that expires, "expires " + decimal seconds since 1970-01-01 UTC + "\n"
//   "keys " + decimal count of list keys + "\n"
//   then for each list key, in statement order: counted(base64 of its DER public key) + "\n"
//
// It travels in every signed list as the top-level member "key_statement", beside "signature":
// {"root_key":"<base64 DER>","epoch":<0..2^53>,"keys":["<base64 DER>",...],"value":"<base64>"},
// with "expires":<0..2^53> after the epoch for a statement that expires. The root key is carried so
// that a publisher can check the statement it is given; a launcher trusts it only when it is one of
// its own root keys. A launcher that does not check signatures reads the list as if the member were
// absent.
//
// A list signed under a statement names its epoch in its signed text (list_signature.h), so that a
// list of one epoch never passes beside the statement of another, except in epoch 0: the move from
// one tier to two. Its lists are signed as lists of one tier are, so that launchers of one tier
// built before statements existed (which skip the member) take the lists that carry the first
// statement, and with them the launcher built with root keys.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/list_key.h"

namespace qz {

// The highest epoch: exact as a JSON number in any reader, like a serial.
inline constexpr std::uint64_t MAX_EPOCH = std::uint64_t{1} << 53;
// Enough for every key of a studio's tokens and a rotation; keeps the member within what the
// strict reader copies (4 KiB).
inline constexpr std::size_t MAX_STATEMENT_KEYS = 16;

// Why a list's key statement counts as missing or malformed, in the launcher's words.
inline constexpr char NO_KEY_STATEMENT[] = "the list carries no key statement";
inline constexpr char KEY_STATEMENT_TWICE[] = "the list carries more than one key statement";
inline constexpr char KEY_STATEMENT_NOT_OBJECT[] = "the list's key statement is not an object";
inline constexpr char KEY_STATEMENT_BAD_ROOT[] =
    "the list's key statement has no root key that reads";
inline constexpr char KEY_STATEMENT_BAD_EPOCH[] =
    "the list's key statement has no epoch from 0 to 2^53";
inline constexpr char KEY_STATEMENT_BAD_EXPIRY[] =
    "the list's key statement has an expiry that is not a time from 0 to 2^53";
inline constexpr char KEY_STATEMENT_BAD_KEYS[] =
    "the list's key statement does not name 1 to 16 list keys that read";
inline constexpr char KEY_STATEMENT_BAD_VALUE[] =
    "the list's key statement has no signature value of 64 bytes in base64";
inline constexpr char KEY_STATEMENT_MISMATCH[] =
    "the list's key statement does not match its signature";

struct KeyStatement {
  ListKey root;  // the key that signed it
  std::uint64_t epoch = 0;
  std::optional<std::uint64_t> expires;  // seconds since 1970-01-01 UTC; none: never
  std::vector<ListKey> keys;             // the list keys valid in the epoch
  std::string value;                     // the raw signature bytes
};

// The text that the root key signs.
std::string key_statement_text(std::uint64_t epoch, std::optional<std::uint64_t> expires,
                               const std::vector<ListKey>& keys);

// Its SHA-256 (32 bytes).
std::string key_statement_digest(std::uint64_t epoch, std::optional<std::uint64_t> expires,
                                 const std::vector<ListKey>& keys);

// The statement signed by the root key (a private one, or one in a token). Error: the signing
// library's complaint.
Result<KeyStatement> sign_key_statement(const ListKey& root, std::uint64_t epoch,
                                        std::optional<std::uint64_t> expires,
                                        std::vector<ListKey> keys);

// The member's value as lists carry it (compact JSON).
std::string key_statement_json(const KeyStatement& statement);

// The statement of a list from its "key_statement" members as read (Manifest::key_statements),
// its signature checked against the root key it names. Error: one of the texts above.
Result<KeyStatement> read_key_statement(const std::vector<std::string>& members);

// Whether the statement names the key.
bool names_key(const KeyStatement& statement, const ListKey& key);

}  // namespace qz
