#include "update/download.h"

#include <optional>
#include <variant>

#include "platform/file_system.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "update/format_size.h"
#include "update/hd_marker.h"
#include "update/install.h"
#include "update/progress.h"
#include "update/state_file.h"

namespace qz {
namespace {

constexpr std::size_t BODY_PIECE = 65536;
constexpr std::size_t HASH_PIECE = 8192;
constexpr int MAX_FAILURES = 5;
// A large file goes to the disk in pieces of this size while it arrives, so that its flush
// before the install finds little left to write.
constexpr std::uint64_t WRITEBACK_PIECE = 8 << 20;
// Restarts after a server ignored the range, and replies that ended without a single new byte,
// are free this many times per file; after that each one counts as a failure, so that a server
// that keeps doing either cannot hold the launcher in an endless loop.
constexpr int FREE_REPEATS = 20;

// What one request for the rest of a file came to.
struct BodyEnded {
  std::uint64_t received;  // new bytes on hand
};
struct RangeIgnored {};
struct CountedFailure {
  std::string text;
};
struct Stop {
  Error error;
};
using Attempt = std::variant<BodyEnded, RangeIgnored, CountedFailure, Stop>;

bool is_refusal_that_stops(const RequestFailure& failure) {
  return failure.status == 401 || failure.status == 403 || failure.status == 429;
}

// The folder that holds an entry's target: the install folder for a path without separators.
std::string target_folder(const std::string& install_dir, const Entry& entry) {
  const auto last = entry.path.find_last_of("/\\");
  if (last == std::string::npos) return install_dir;
  return platform::join(install_dir, entry.path.substr(0, last));
}

// What a whole run shares: the server, the time, the progress line, the state it records into
// and the one body buffer.
struct Run {
  std::string install_dir;
  ApiClient& api;
  platform::FileSystem& files;
  Timing& timing;
  Progress progress;
  StateFile state;
  std::vector<char> buffer = std::vector<char>(BODY_PIECE);
};

// One file of the plan, from its ".part" file to its place.
class FileDownload {
 public:
  FileDownload(Run& run, const Entry& entry)
      : run_(run),
        entry_(entry),
        target_(install_target(run.install_dir, entry)),
        part_(target_ + ".part") {}

  Result<void> fetch() {
    auto folder = run_.files.create_directories(target_folder(run_.install_dir, entry_));
    if (!folder.has_value()) return folder;
    auto resumed = hash_bytes_on_hand();
    if (!resumed.has_value()) return resumed;
    run_.progress.advance(on_hand_);
    int failures = 0;
    int repeats = 0;
    for (;;) {
      if (on_hand_ >= entry_.size) return finish();
      Attempt attempt = request_rest();
      if (auto* stop = std::get_if<Stop>(&attempt)) return stop->error;
      std::optional<std::string> failure;
      if (auto* counted = std::get_if<CountedFailure>(&attempt)) failure = counted->text;
      if (std::holds_alternative<RangeIgnored>(attempt)) {
        start_over();
        if (++repeats > FREE_REPEATS) failure = "the server keeps ignoring the range requested";
      }
      if (auto* ended = std::get_if<BodyEnded>(&attempt);
          ended && ended->received == 0 && on_hand_ < entry_.size) {
        if (++repeats > FREE_REPEATS) failure = "the server's replies keep ending without data";
      }
      if (!failure) continue;
      if (failures == MAX_FAILURES) return Error{entry_.path + ": " + *failure};
      ++failures;
      run_.timing.sleep(std::chrono::seconds(2 * failures));
    }
  }

 private:
  // Takes the bytes of a ".part" file from an earlier run into the digest; an over-long one is
  // deleted.
  Result<void> hash_bytes_on_hand() {
    const auto part = run_.files.metadata(part_);
    on_hand_ = part.has_value() ? part->size : 0;
    if (on_hand_ > entry_.size) {
      ignore_failure(run_.files.remove_file(part_));
      on_hand_ = 0;
    }
    if (on_hand_ == 0) return ok();
    auto file = run_.files.open_read(part_);
    if (!file.has_value()) return file.error();
    std::uint64_t hashed = 0;
    while (hashed < on_hand_) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(HASH_PIECE, on_hand_ - hashed));
      auto n = file->read(run_.buffer.data(), want);
      if (!n.has_value()) return n.error();
      if (*n == 0) break;  // the file got shorter meanwhile: only what was hashed is on hand
      sha_.update(std::string_view(run_.buffer.data(), *n));
      hashed += *n;
    }
    on_hand_ = hashed;
    return ok();
  }

  // Asks for the bytes not yet on hand and appends what arrives to the ".part" file.
  Attempt request_rest() {
    ApiRequest request = run_.api.file_request("GET", entry_.path);
    if (on_hand_ > 0) {
      request.http.headers.emplace_back("Range", "bytes=" + std::to_string(on_hand_) + "-");
    }
    auto sent = run_.api.send_request(request);
    if (!sent.has_value()) {
      const RequestFailure& failure = sent.error();
      if (is_refusal_that_stops(failure)) return Stop{Error{describe_failure(failure)}};
      return CountedFailure{failure.description};
    }
    HttpReply& reply = **sent;
    if (on_hand_ > 0 && reply.status() != 206) return RangeIgnored{};
    auto file = run_.files.open_append(part_);
    if (!file.has_value()) return CountedFailure{file.error().text};
    std::uint64_t received = 0;
    std::uint64_t written_back = on_hand_;  // where the bytes not yet sent to the disk begin
    // Once more bytes are on hand than the file has, the rest is not read: the file is damaged
    // whatever follows, and a server that never stops must not fill the disk.
    while (on_hand_ <= entry_.size) {
      auto n = reply.read_body(run_.buffer.data(), run_.buffer.size());
      if (!n.has_value()) return CountedFailure{n.error().text};
      if (*n == 0) break;
      const std::string_view piece(run_.buffer.data(), *n);
      auto written = (*file)->write(piece);
      if (!written.has_value()) {
        // Part of the piece may have landed without being hashed; the next attempt appends
        // after the bytes that were. Should the cut fail too, the length check before the
        // install finds the file damaged.
        ignore_failure((*file)->cut_to(on_hand_));
        return CountedFailure{written.error().text};
      }
      sha_.update(piece);
      on_hand_ += *n;
      received += *n;
      run_.progress.advance(*n);
      if (on_hand_ - written_back >= WRITEBACK_PIECE) {
        ignore_failure((*file)->start_writeback(written_back, on_hand_ - written_back));
        written_back = on_hand_;
      }
    }
    // A complete file is put on the disk through the handle that wrote it, before it is closed:
    // opening it again, just when a virus scanner looks at the fresh file, could be refused.
    if (on_hand_ >= entry_.size) {
      auto length = flush(**file);
      if (!length.has_value()) return Stop{length.error()};
      flushed_length_ = *length;
    }
    return BodyEnded{received};
  }

  // The server sent the whole file where only the rest was asked for: fetch it from the start.
  void start_over() {
    run_.progress.take_back(on_hand_);
    on_hand_ = 0;
    sha_.reset();
    ignore_failure(run_.files.remove_file(part_));
  }

  // Checks the digest of the bytes on hand and the ".part" file's length, and installs the file.
  Result<void> finish() {
    if (on_hand_ > entry_.size || sha_.hex_digest() != entry_.sha256) return damaged();
    if (!flushed_length_) {
      // Nothing written in this run (a ".part" file complete from an earlier one, or an empty
      // file): it is opened once to be flushed, and made when missing.
      auto file = run_.files.open_append(part_);
      if (!file.has_value()) return file.error();
      auto length = flush(**file);
      if (!length.has_value()) return length.error();
      flushed_length_ = *length;
    }
    // The digest vouches for the bytes hashed; the file must hold those and nothing else.
    if (*flushed_length_ != entry_.size) return damaged();
    return install_file(run_.files, run_.timing, run_.install_dir, entry_, part_, target_,
                        run_.state);
  }

  // Puts the ".part" file's bytes on the disk and gives its length. Once installed, a file is
  // trusted by its size and time, so its bytes must be on the disk before it takes its name.
  static Result<std::uint64_t> flush(platform::AppendFile& file) {
    auto flushed = file.sync();
    if (!flushed.has_value()) return flushed.error();
    return file.size();
  }

  Error damaged() {
    ignore_failure(run_.files.remove_file(part_));
    return Error{entry_.path + " came down damaged; run again to retry"};
  }

  Run& run_;
  const Entry& entry_;
  const std::string target_;
  const std::string part_;
  std::uint64_t on_hand_ = 0;
  std::optional<std::uint64_t> flushed_length_;  // the ".part" file's length once flushed
  platform::Sha256 sha_;
};

}  // namespace

std::uint64_t total_size(const std::vector<Entry>& entries) {
  std::uint64_t total = 0;
  for (const Entry& entry : entries) {
    total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
  }
  return total;
}

Result<void> download_files(const std::string& install_dir, const std::vector<Entry>& plan,
                            ApiClient& api, Console& console, platform::FileSystem& files,
                            Timing& timing) {
  StateFile state(files, install_dir);
  for (const Entry& entry : plan) {
    if (entry.path.starts_with(HD_FOLDER_PREFIX)) {
      // The marker says that the HD pack is complete: not while any of it is being fetched.
      ignore_failure(files.remove_file(platform::join(install_dir, HD_MARKER_PATH)));
      break;
    }
  }
  const std::uint64_t total = total_size(plan);
  console.out("Downloading " + std::to_string(plan.size()) + " file(s), " + format_size(total) +
              " ...\n");
  Run run{install_dir, api, files, timing, Progress(console, timing, total), std::move(state)};
  Result<void> fetched = ok();
  for (const Entry& entry : plan) {
    fetched = FileDownload(run, entry).fetch();
    if (!fetched.has_value()) break;
  }
  // Once per run, not per file: the records written so far survive a power cut after the run.
  run.state.flush();
  return fetched;
}

}  // namespace qz
