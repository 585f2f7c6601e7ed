// Which file lists a launcher built with list keys (the build setting QZ_LIST_KEYS) acts on: only
// a game list that one of its keys signed, as read, with a serial no lower than the highest it has
// accepted before nor than the floor it was built with, and an HD list signed under the serial of
// the game list it took in the same run. The check comes before anything of the list is planned,
// written or fetched, so whoever answers for the file area without the studio's key can withhold
// or delay a release but not choose what a player installs or runs. A launcher built without keys
// takes every list.
//
// A launcher built with root keys (QZ_ROOT_KEYS) instead takes a list only with a key statement
// (key_statement.h) that one of its root keys signed, that has not expired, and whose epoch is not
// below the highest it accepted, and only when the list is signed, under that epoch, by a key the
// statement names. A higher epoch replaces the list keys and starts the serials afresh: serials are
// compared only within one epoch, so a serial pushed to the top by a leaked list key ends with the
// epoch that drops the key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/key_statement.h"
#include "format/list_key.h"
#include "format/list_signature.h"
#include "format/manifest.h"
#include "platform/file_system.h"
#include "server/http.h"

namespace qz {

// Why a list is refused, beside those of list_signature.h and key_statement.h.
inline constexpr char NOT_A_TRUSTED_LIST_KEY[] =
    "the list is not signed by a key this launcher trusts";
inline constexpr char NOT_A_TRUSTED_ROOT_KEY[] =
    "the list's key statement is not signed by a root key this launcher trusts";
inline constexpr char NOT_A_STATED_LIST_KEY[] =
    "the list is not signed by a key its key statement names";
inline constexpr char KEY_STATEMENT_NOT_TAKEN[] =
    "the list carries a key statement, and this launcher was built without root keys";
inline constexpr char KEY_STATEMENT_EXPIRED[] = "the list's key statement expired on ";
inline constexpr char BOTH_TIERS_BUILT_IN[] =
    "the launcher is built with both list keys and root keys";

// What the launcher was built to trust: list keys (one tier), root keys (two), or neither.
struct ListTrust {
  std::vector<ListKey> keys;        // list keys; none (and no roots): every list is taken as it is
  std::uint64_t floor = 0;          // the lowest serial taken, even with no "list-serial.txt"
  std::vector<ListKey> roots = {};  // root keys: the list keys are those of the lists' statements
};

// The keys and floor compiled in: no keys in a build without QZ_LIST_KEYS or QZ_ROOT_KEYS. Error:
// the compiled-in text holds something that is not such a key, or both kinds are built in (every
// list is then refused, never taken unchecked).
const Result<ListTrust>& built_in_list_trust();

// The signature of a list that one of the keys signed (under the epoch, for a list that travels
// with a key statement) and that has not expired at `now_unix` (seconds since 1970). Error: why
// the list is refused (no signature, a damaged one, another key's, one that does not match the
// list as read, or an expired one).
Result<ListSignature> verified_signature(ListKind kind, const Manifest& list,
                                         const std::vector<ListKey>& keys, std::uint64_t now_unix,
                                         std::optional<std::uint64_t> epoch = std::nullopt);

// The key statement of a list, when one of the root keys signed it and it has not expired at
// `now_unix`. Error: why the list is refused.
Result<KeyStatement> trusted_statement(const Manifest& list, const std::vector<ListKey>& roots,
                                       std::uint64_t now_unix);

// Takes the game list when there are no keys, or when they verify it and its serial is not lower
// than the floor nor than the one in "list-serial.txt"; a higher serial is then kept there (a
// failure to keep it is ignored: the next run compares with the older serial). With root keys the
// statement's epoch is kept beside the serial, and the serial is compared only with one of the
// same epoch. Error: why the list is refused.
Result<void> accept_game_list(const std::string& install_dir, const Manifest& list,
                              const Result<ListTrust>& trust, platform::FileSystem& files,
                              std::uint64_t now_unix);

// Takes the HD list when there are no keys, or when they verify it under the serial (and the
// statement's epoch) of the game list taken in this run (`game_list`, as accepted). Error: why the
// list is refused.
Result<void> accept_hd_list(const Manifest& list, const Manifest& game_list,
                            const Result<ListTrust>& trust, std::uint64_t now_unix);

// The game list of a reply body (read_manifest), taken by accept_game_list with what is built in.
// Error: why the list counts as unreadable, the reader's fault or the refusal.
Result<Manifest> read_trusted_game_list(HttpReply& body, const std::string& install_dir,
                                        platform::FileSystem& files);

// The same for the HD list, with the game list taken in this run.
Result<Manifest> read_trusted_hd_list(HttpReply& body, const Manifest& game_list);

}  // namespace qz
