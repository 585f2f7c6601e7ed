#include "update/list_trust.h"

#include <algorithm>

#include "build_config.h"
#include "update/list_serial.h"
#include "update/read_manifest.h"

namespace qz {
const Result<std::vector<ListKey>>& built_in_list_keys() {
  static const Result<std::vector<ListKey>> keys = []() -> Result<std::vector<ListKey>> {
    const std::string_view pem(build::list_keys_pem, build::list_keys_pem_size);
    if (pem.empty()) return std::vector<ListKey>{};
    auto read = read_public_list_keys(pem);
    if (!read.has_value())
      return Error{"the launcher's list keys do not read: " + read.error().text};
    return read;
  }();
  return keys;
}

Result<std::uint64_t> verified_serial(ListKind kind, const Manifest& list,
                                      const std::vector<ListKey>& keys) {
  auto signature = read_list_signature(list.signatures);
  if (!signature.has_value()) return signature.error();
  const auto key = std::find_if(keys.begin(), keys.end(),
                                [&](const ListKey& k) { return k.id == signature->key_id; });
  if (key == keys.end()) return Error{"the list is not signed by a key this launcher trusts"};
  auto verified =
      verify_list_digest(*key, signed_list_digest(kind, list, signature->serial), signature->value);
  if (!verified.has_value()) return verified.error();
  return signature->serial;
}

Result<void> accept_list(const std::string& install_dir, ListKind kind, const Manifest& list,
                         const Result<std::vector<ListKey>>& keys, platform::FileSystem& files) {
  if (!keys.has_value()) return keys.error();
  if (keys->empty()) return ok();
  auto serial = verified_serial(kind, list, *keys);
  if (!serial.has_value()) return serial.error();
  const auto highest = load_list_serial(install_dir, files);
  if (highest && *serial < *highest) {
    return Error{"the list's serial " + std::to_string(*serial) + " is older than the serial " +
                 std::to_string(*highest) + " this launcher has accepted"};
  }
  if (!highest || *serial > *highest) {
    ignore_failure(save_list_serial(install_dir, *serial, files));
  }
  return ok();
}

Result<Manifest> read_trusted_list(HttpReply& body, ListKind kind, const std::string& install_dir,
                                   platform::FileSystem& files) {
  auto list = read_manifest(body);
  if (!list.has_value()) return list;
  auto accepted = accept_list(install_dir, kind, *list, built_in_list_keys(), files);
  if (!accepted.has_value()) return accepted.error();
  return list;
}

}  // namespace qz
