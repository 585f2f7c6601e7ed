// What qz-publish knows of the files it has hashed, kept in the area, so that a file whose record
// still matches is not read again: like the launcher's state.json, but with the modification time
// at full precision and the file's identity, since an operator's tools may rewrite a file within
// one second or put another file under the same name.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "platform/fs.h"

namespace qz::publish {

// The file's stamp when it was hashed, and the digest.
struct KnownSource : platform::FileStamp {
  std::string sha256;
  bool operator==(const KnownSource&) const = default;
};

// By the file's path in the area's lists.
using KnownSources = std::unordered_map<std::string, KnownSource>;

// The digest of the record when it still describes the file as found, or "".
std::string known_digest(const KnownSources& known, const std::string& path,
                         const platform::FileStamp& file);

// Reads the records. Never fails: a missing or damaged file gives none (everything is hashed).
KnownSources load_known_sources(const std::string& file);

// One file's record as it is saved.
struct KnownRecord {
  std::string_view path;
  const platform::FileStamp& stamp;  // when it was hashed
  std::string_view sha256;
};

// Writes the records record(0) to record(count - 1) under a temporary name, a piece at a time,
// flushes them, and only then gives them the file's name: a record on disk never stands for bytes
// that were not hashed.
Result<void> save_known_sources(const std::string& file, std::size_t count,
                                const std::function<KnownRecord(std::size_t)>& record);

}  // namespace qz::publish
