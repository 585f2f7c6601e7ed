/*
 * Decides whether a game list or an HD list may be used, given the keys compiled in. The two
 * readers at the end parse a reply body and pass the list to accept_game_list or accept_hd_list,
 * which choose between root keys, list keys and no keys. With keys, the signature is verified
 * before its serial is compared with anything. Only the game list path reads and writes the kept
 * serial or position, and it writes after every check has passed. The HD list is instead tied to
 * the game list handed in with it, so the game list has to be accepted first.
 */
#include "update/list_trust.h"

#include <algorithm>

#include "base/utc_time.h"
#include "build_config.h"
#include "platform/clock.h"
#include "update/list_serial.h"
#include "update/read_manifest.h"

namespace qz {
namespace {

// The keys of a compiled-in text; none for an empty one.
Result<std::vector<ListKey>> built_in_keys(const char* pem, std::size_t size, const char* kind) {
  // An empty text is a valid setting, not a fault: it gives no keys, and the callers read that as
  // this tier being off.
  if (size == 0) return std::vector<ListKey>{};
  auto read = read_public_list_keys(std::string_view(pem, size));
  if (!read.has_value()) {
    return Error{std::string("the launcher's ") + kind + " keys do not read: " + read.error().text};
  }
  return read;
}

bool has_key(const std::vector<ListKey>& keys, std::string_view id) {
  return std::any_of(keys.begin(), keys.end(), [&](const ListKey& key) { return key.id == id; });
}

// Error: a serial below the one kept (of the same epoch) or below the floor.
Result<void> check_serial(std::uint64_t serial, std::optional<std::uint64_t> kept,
                          std::uint64_t floor) {
  // An equal serial passes, so the same list can be taken again on each start. With 5 kept, 4 is
  // refused while 5 and 6 go on to the floor.
  if (kept && serial < *kept) {
    return Error{"the list's serial " + std::to_string(serial) + " is older than the serial " +
                 std::to_string(*kept) + " this launcher has accepted"};
  }
  if (serial < floor) {
    return Error{"the list's serial " + std::to_string(serial) + " is below the serial " +
                 std::to_string(floor) + " that this launcher was built to take at least"};
  }
  return ok();
}

// The list's signature by a key its statement names, under the statement's epoch.
Result<ListSignature> stated_signature(ListKind kind, const Manifest& list,
                                       const KeyStatement& statement, std::uint64_t now_unix) {
  // The signature is read here only for its key id, so that a key the statement leaves out gets
  // its own refusal text. verified_signature reads it again and does the actual verification.
  auto signature = read_list_signature(list.signatures);
  if (!signature.has_value()) return signature.error();
  if (!has_key(statement.keys, signature->key_id)) return Error{NOT_A_STATED_LIST_KEY};
  return verified_signature(kind, list, statement.keys, now_unix, statement.epoch);
}

// The order matters: the statement is checked first because it supplies the list keys, then its
// epoch, then the list's signature under that epoch, then the serial. The position is saved last,
// so a refused list leaves the file as it was.
Result<void> accept_stated_game_list(const std::string& install_dir, const Manifest& list,
                                     const ListTrust& trust, platform::FileSystem& files,
                                     std::uint64_t now_unix) {
  auto statement = trusted_statement(list, trust.roots, now_unix);
  if (!statement.has_value()) return statement.error();
  const auto kept = load_list_position(install_dir, files);
  if (kept && statement->epoch < kept->epoch) {
    return Error{"the list's key statement is of epoch " + std::to_string(statement->epoch) +
                 ", older than the epoch " + std::to_string(kept->epoch) +
                 " this launcher has accepted"};
  }
  auto signature = stated_signature(ListKind::Game, list, *statement, now_unix);
  if (!signature.has_value()) return signature.error();
  // When this is true, `kept` holds a value, which the uses of `kept->serial` below rely on. When
  // it is false, nothing was kept or the statement's epoch is higher, since a lower one has
  // already been refused.
  const bool same_epoch = kept && kept->epoch == statement->epoch;
  auto checked = check_serial(signature->serial,
                              same_epoch ? std::optional(kept->serial) : std::nullopt, trust.floor);
  if (!checked.has_value()) return checked;
  // A new epoch is saved even when its serial is lower: with "1 500" kept, a list of epoch 2 and
  // serial 100 leaves "2 100". An equal position is not written again.
  if (!same_epoch || signature->serial > kept->serial) {
    ignore_failure(save_list_position(install_dir, {statement->epoch, signature->serial}, files));
  }
  return ok();
}

Result<void> accept_stated_hd_list(const Manifest& list, const Manifest& game_list,
                                   const ListTrust& trust, std::uint64_t now_unix) {
  auto statement = trusted_statement(list, trust.roots, now_unix);
  if (!statement.has_value()) return statement.error();
  // The game list's statement was verified before the HD list was asked for: it reads.
  auto game = read_key_statement(game_list.key_statements);
  // The epochs must be equal, not merely high enough: an HD list of a newer epoch is refused as
  // well. The serials are compared by the caller, accept_hd_list.
  if (!game.has_value() || game->epoch != statement->epoch) {
    return Error{"the list's key statement is of epoch " + std::to_string(statement->epoch) +
                 ", not the epoch of the game list this launcher took" +
                 (game.has_value() ? " (" + std::to_string(game->epoch) + ")" : "")};
  }
  auto signature = stated_signature(ListKind::Hd, list, *statement, now_unix);
  if (!signature.has_value()) return signature.error();
  return ok();
}

}  // namespace

// The keys are parsed on the first call and the result, error included, is kept for the rest of
// the run. The reference stays valid because the object is a static local, whose initialization
// the language makes thread-safe.
const Result<ListTrust>& built_in_list_trust() {
  static const Result<ListTrust> trust = []() -> Result<ListTrust> {
    auto keys = built_in_keys(build::list_keys_pem, build::list_keys_pem_size, "list");
    if (!keys.has_value()) return keys.error();
    auto roots = built_in_keys(build::root_keys_pem, build::root_keys_pem_size, "root");
    if (!roots.has_value()) return roots.error();
    // Each tier may be absent, but both together are an error, which every accept function returns
    // before it looks at a list.
    if (!keys->empty() && !roots->empty()) return Error{BOTH_TIERS_BUILT_IN};
    return ListTrust{std::move(*keys), build::list_floor, std::move(*roots)};
  }();
  return trust;
}

Result<ListSignature> verified_signature(ListKind kind, const Manifest& list,
                                         const std::vector<ListKey>& keys, std::uint64_t now_unix,
                                         std::optional<std::uint64_t> epoch) {
  auto signature = read_list_signature(list.signatures);
  if (!signature.has_value()) return signature.error();
  const auto key = std::find_if(keys.begin(), keys.end(),
                                [&](const ListKey& k) { return k.id == signature->key_id; });
  if (key == keys.end()) return Error{NOT_A_TRUSTED_LIST_KEY};
  // The digest is computed from the list as parsed, together with its kind, serial, expiry and
  // epoch. A change to any of them after signing gives another digest, and the signature no longer
  // matches.
  auto verified = verify_list_digest(
      *key, signed_list_digest(kind, list, signature->serial, signature->expires, epoch),
      signature->value);
  if (!verified.has_value()) return verified.error();
  // The expiry is judged only after the signature has matched, so it is the signed one. The list
  // is already refused in the second it names: with expiry 1000, 999 passes and 1000 does not.
  if (signature->expires && now_unix >= *signature->expires) {
    return Error{"the list expired on " + utc_minute(*signature->expires)};
  }
  return signature;
}

Result<KeyStatement> trusted_statement(const Manifest& list, const std::vector<ListKey>& roots,
                                       std::uint64_t now_unix) {
  auto statement = read_key_statement(list.key_statements);
  if (!statement.has_value()) return statement.error();
  // An altered statement has already failed in read_key_statement. This step asks whether the root
  // key it names is one of those built in.
  if (!has_key(roots, statement->root.id)) return Error{NOT_A_TRUSTED_ROOT_KEY};
  if (statement->expires && now_unix >= *statement->expires) {
    return Error{KEY_STATEMENT_EXPIRED + utc_minute(*statement->expires)};
  }
  return statement;
}

Result<void> accept_game_list(const std::string& install_dir, const Manifest& list,
                              const Result<ListTrust>& trust, platform::FileSystem& files,
                              std::uint64_t now_unix) {
  // A fault in the built-in keys comes first, so it refuses the list rather than looking like a
  // build without keys.
  if (!trust.has_value()) return trust.error();
  if (!trust->roots.empty()) {
    return accept_stated_game_list(install_dir, list, *trust, files, now_unix);
  }
  // Without keys the list is taken before its signatures or statements are looked at, and
  // "list-serial.txt" is neither read nor written.
  if (trust->keys.empty()) return ok();
  if (!list.key_statements.empty()) return Error{KEY_STATEMENT_NOT_TAKEN};
  auto signature = verified_signature(ListKind::Game, list, trust->keys, now_unix);
  if (!signature.has_value()) return signature.error();
  const auto stored = load_list_serial(install_dir, files);
  auto checked = check_serial(signature->serial, stored, trust->floor);
  if (!checked.has_value()) return checked;
  // With nothing stored, any accepted serial is written, even 0. Otherwise only a higher one is,
  // so a repeated start with the same list writes nothing.
  if (!stored || signature->serial > *stored) {
    ignore_failure(save_list_serial(install_dir, signature->serial, files));
  }
  return ok();
}

Result<void> accept_hd_list(const Manifest& list, const Manifest& game_list,
                            const Result<ListTrust>& trust, std::uint64_t now_unix) {
  if (!trust.has_value()) return trust.error();
  // The two branches that reach the serial comparison below have both been through
  // verified_signature, so this list's own signature reads there and can be dereferenced. The
  // branch without keys has to return early, since its list may carry no signature.
  if (!trust->roots.empty()) {
    auto stated = accept_stated_hd_list(list, game_list, *trust, now_unix);
    if (!stated.has_value()) return stated;
  } else if (trust->keys.empty()) {
    return ok();
  } else if (!list.key_statements.empty()) {
    return Error{KEY_STATEMENT_NOT_TAKEN};
  } else if (auto signature = verified_signature(ListKind::Hd, list, trust->keys, now_unix);
             !signature.has_value()) {
    return signature.error();
  }
  // The game list was verified before the HD list was asked for: its signature reads.
  const auto serial = read_list_signature(list.signatures)->serial;
  auto game = read_list_signature(game_list.signatures);
  if (!game.has_value() || game->serial != serial) {
    return Error{"the list's serial " + std::to_string(serial) +
                 " is not the serial of the game list this launcher took" +
                 (game.has_value() ? " (" + std::to_string(game->serial) + ")" : "")};
  }
  return ok();
}

Result<Manifest> read_trusted_game_list(HttpReply& body, const std::string& install_dir,
                                        platform::FileSystem& files) {
  auto list = read_manifest(body);
  if (!list.has_value()) return list;
  // The clock is read once per list, after the body has been parsed, and that time is used for the
  // expiry of both the statement and the signature.
  auto accepted = accept_game_list(install_dir, *list, built_in_list_trust(), files,
                                   platform::unix_seconds_now());
  if (!accepted.has_value()) return accepted.error();
  return list;
}

// No install folder is needed: the HD list is measured against `game_list`, not against the kept
// file, and nothing is saved for it.
Result<Manifest> read_trusted_hd_list(HttpReply& body, const Manifest& game_list) {
  auto list = read_manifest(body);
  if (!list.has_value()) return list;
  auto accepted =
      accept_hd_list(*list, game_list, built_in_list_trust(), platform::unix_seconds_now());
  if (!accepted.has_value()) return accepted.error();
  return list;
}

}  // namespace qz
