// A file copied into a release and hashed in the same read.
#pragma once
#include <cstdint>
#include <string>

#include "base/result.h"

namespace qz::publish {

struct Copied {
  std::uint64_t size = 0;
  std::string sha256;
};

// Copies `from` to the new file `to` (which must not exist yet), readable by every user, and gives
// the length and digest of the bytes copied: those are the copy's, whatever happens to the source
// meanwhile. Error: the system's text, with "can't read " or "can't write " and the path in front.
Result<Copied> copy_hashing(const std::string& from, const std::string& to);

}  // namespace qz::publish
