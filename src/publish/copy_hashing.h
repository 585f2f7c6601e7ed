// A file copied into a release and hashed in the same read, and only if it held still meanwhile.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fs.h"
#include "platform/tree.h"

namespace qz::publish {

struct Copied {
  std::uint64_t size = 0;
  std::string sha256;
  platform::FileStamp stamp;  // the source's, unchanged from before the read to after it
};

// Copies the file at `relative` in the held folder to `to` (made or replaced), readable by every
// user, and gives the length and digest of the bytes copied. The source is opened relative to the
// held folder, following no link on the way nor in its last name (HeldFolder::open_file), and must
// be the file a walk found (`walked`: its identity), which is checked before `to` is made: a link
// or another file put in its place since is refused (a new file that a file system gave the freed
// identity of a deleted one counts as that file rewritten). The source must hold still while it is
// read: the same stamp before and after the read, its length the bytes read. A source that moved,
// or that differs from `walked`, is read once more; if it moves again the copy fails naming it.
// Error: the system's text, with "can't read " or "can't write " and the path in front, or why the
// source is refused.
Result<Copied> copy_hashing(const platform::HeldFolder& folder, std::string_view relative,
                            const platform::FileStamp& walked, const std::string& to);

}  // namespace qz::publish
