// Which file lists a launcher built with list keys (the build setting QZ_LIST_KEYS) acts on: only
// a list that one of its keys signed, as read, with a serial no lower than the highest it has
// accepted before. The check comes before anything of the list is planned, written or fetched,
// so whoever answers for the file area without the studio's key can withhold or delay a release
// but not choose what a player installs or runs. A launcher built without keys takes every list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/list_key.h"
#include "format/list_signature.h"
#include "format/manifest.h"
#include "platform/file_system.h"
#include "server/http.h"

namespace qz {

// The keys compiled in: none in a build without QZ_LIST_KEYS. Error: the compiled-in text holds
// something that is not such a key (every list is then refused, never taken unchecked).
const Result<std::vector<ListKey>>& built_in_list_keys();

// The serial of a list that one of the keys signed. Error: why the list is refused (no signature,
// a damaged one, another key's, or one that does not match the list as read).
Result<std::uint64_t> verified_serial(ListKind kind, const Manifest& list,
                                      const std::vector<ListKey>& keys);

// Takes the list when the keys are none, or when they verify it and its serial is not lower than
// the one in "list-serial.txt"; a higher serial is then kept there (a failure to keep it is
// ignored: the next run compares with the older serial). Error: why the list is refused.
Result<void> accept_list(const std::string& install_dir, ListKind kind, const Manifest& list,
                         const Result<std::vector<ListKey>>& keys, platform::FileSystem& files);

// The list of a reply body (read_manifest), taken by accept_list with the built-in keys. Error:
// why the list counts as unreadable, the reader's fault or the refusal.
Result<Manifest> read_trusted_list(HttpReply& body, ListKind kind, const std::string& install_dir,
                                   platform::FileSystem& files);

}  // namespace qz
