#include "publish/copy_hashing.h"

#include <vector>

#include "platform/durability.h"
#include "platform/sha256.h"

namespace qz::publish {
namespace {

// The copy goes to the disk in pieces of this size while it is made, so that the disk is busy
// from the first file on and the release's flush at the end finds little left to write.
constexpr std::uint64_t WRITEBACK_PIECE = 8 << 20;

// One copy, with the source's stamps from before and after the read.
struct Attempt {
  Copied copied;
  platform::FileStamp before;
  platform::FileStamp after;
};

// Nothing is made in the release for a source that is not the walk's file.
Error not_the_walked_file(const std::string& from) {
  return Error{"can't read " + from +
               ": it is no longer the file found in the game folder (another file or a link was "
               "put in its place)"};
}

Result<Attempt> copy_once(const platform::HeldFolder& folder, std::string_view relative,
                          const std::string& from, const platform::FileStamp& walked,
                          const std::string& to) {
  auto source = folder.open_file(relative);
  if (!source.has_value()) return wrap("can't read " + from + ": ", source.error());
  Attempt attempt;
  auto before = source->stamp();
  if (!before.has_value()) return wrap("can't read " + from + ": ", before.error());
  attempt.before = *before;
  if (before->volume != walked.volume || before->file_id != walked.file_id) {
    return not_the_walked_file(from);
  }
  auto target = platform::File::open_write(to);
  if (!target.has_value()) return wrap("can't write " + to + ": ", target.error());
  // One buffer per thread, reused for every file it copies.
  thread_local std::vector<char> buffer(1 << 20);
  platform::Sha256 hash;
  Copied& copied = attempt.copied;
  std::uint64_t written_back = 0;  // where the bytes not yet sent to the disk begin
  for (;;) {
    auto n = source->read(buffer.data(), buffer.size());
    if (!n.has_value()) return wrap("can't read " + from + ": ", n.error());
    if (*n == 0) break;
    const std::string_view piece(buffer.data(), *n);
    hash.update(piece);
    if (auto written = target->write(piece); !written.has_value()) {
      return wrap("can't write " + to + ": ", written.error());
    }
    copied.size += *n;
    if (copied.size - written_back >= WRITEBACK_PIECE) {
      ignore_failure(target->start_writeback(written_back, copied.size - written_back));
      written_back = copied.size;
    }
  }
  auto after = source->stamp();
  if (!after.has_value()) return wrap("can't read " + from + ": ", after.error());
  attempt.after = *after;
  // A hint only: the flush of the whole release reports what did not reach the disk.
  ignore_failure(target->start_writeback(written_back, copied.size - written_back));
  if (auto shared = platform::share_for_reading(to); !shared.has_value()) {
    return wrap("can't write " + to + ": ", shared.error());
  }
  copied.sha256 = hash.hex_digest();
  copied.stamp = attempt.after;
  return attempt;
}

}  // namespace

Result<Copied> copy_hashing(const platform::HeldFolder& folder, std::string_view relative,
                            const platform::FileStamp& walked, const std::string& to) {
  const std::string from = platform::join(folder.path(), relative);
  for (int round = 0; round < 2; ++round) {
    auto attempt = copy_once(folder, relative, from, walked, to);
    if (!attempt.has_value()) return attempt.error();
    const bool held_still =
        attempt->before == attempt->after && attempt->after.size == attempt->copied.size;
    if (held_still && (round == 1 || attempt->before == walked)) return attempt->copied;
  }
  return Error{from + " changed while it was read, twice: publish again once it holds still"};
}

}  // namespace qz::publish
