#include "update/list_trust.h"

#include <algorithm>

#include "base/utc_time.h"
#include "build_config.h"
#include "platform/clock.h"
#include "update/list_serial.h"
#include "update/read_manifest.h"

namespace qz {

const Result<ListTrust>& built_in_list_trust() {
  static const Result<ListTrust> trust = []() -> Result<ListTrust> {
    const std::string_view pem(build::list_keys_pem, build::list_keys_pem_size);
    if (pem.empty()) return ListTrust{};
    auto read = read_public_list_keys(pem);
    if (!read.has_value())
      return Error{"the launcher's list keys do not read: " + read.error().text};
    return ListTrust{std::move(*read), build::list_floor};
  }();
  return trust;
}

Result<ListSignature> verified_signature(ListKind kind, const Manifest& list,
                                         const std::vector<ListKey>& keys, std::uint64_t now_unix) {
  auto signature = read_list_signature(list.signatures);
  if (!signature.has_value()) return signature.error();
  const auto key = std::find_if(keys.begin(), keys.end(),
                                [&](const ListKey& k) { return k.id == signature->key_id; });
  if (key == keys.end()) return Error{"the list is not signed by a key this launcher trusts"};
  auto verified = verify_list_digest(
      *key, signed_list_digest(kind, list, signature->serial, signature->expires),
      signature->value);
  if (!verified.has_value()) return verified.error();
  if (signature->expires && now_unix >= *signature->expires) {
    return Error{"the list expired on " + utc_minute(*signature->expires)};
  }
  return signature;
}

Result<void> accept_game_list(const std::string& install_dir, const Manifest& list,
                              const Result<ListTrust>& trust, platform::FileSystem& files,
                              std::uint64_t now_unix) {
  if (!trust.has_value()) return trust.error();
  if (trust->keys.empty()) return ok();
  auto signature = verified_signature(ListKind::Game, list, trust->keys, now_unix);
  if (!signature.has_value()) return signature.error();
  const std::uint64_t serial = signature->serial;
  const auto stored = load_list_serial(install_dir, files);
  if (stored && serial < *stored) {
    return Error{"the list's serial " + std::to_string(serial) + " is older than the serial " +
                 std::to_string(*stored) + " this launcher has accepted"};
  }
  if (serial < trust->floor) {
    return Error{"the list's serial " + std::to_string(serial) + " is below the serial " +
                 std::to_string(trust->floor) + " that this launcher was built to take at least"};
  }
  if (!stored || serial > *stored) {
    ignore_failure(save_list_serial(install_dir, serial, files));
  }
  return ok();
}

Result<void> accept_hd_list(const Manifest& list, const Manifest& game_list,
                            const Result<ListTrust>& trust, std::uint64_t now_unix) {
  if (!trust.has_value()) return trust.error();
  if (trust->keys.empty()) return ok();
  auto signature = verified_signature(ListKind::Hd, list, trust->keys, now_unix);
  if (!signature.has_value()) return signature.error();
  const std::uint64_t serial = signature->serial;
  // The game list was verified before the HD list was asked for: its signature reads.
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
  auto accepted = accept_game_list(install_dir, *list, built_in_list_trust(), files,
                                   platform::unix_seconds_now());
  if (!accepted.has_value()) return accepted.error();
  return list;
}

Result<Manifest> read_trusted_hd_list(HttpReply& body, const Manifest& game_list) {
  auto list = read_manifest(body);
  if (!list.has_value()) return list;
  auto accepted =
      accept_hd_list(*list, game_list, built_in_list_trust(), platform::unix_seconds_now());
  if (!accepted.has_value()) return accepted.error();
  return list;
}

}  // namespace qz
