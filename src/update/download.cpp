#include "update/download.h"

#include <memory>
#include <optional>

#include "format/file_area.h"
#include "platform/file_system.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "update/durable_installs.h"
#include "update/format_size.h"
#include "update/hd_marker.h"
#include "update/held_file_retry.h"
#include "update/install.h"
#include "update/progress.h"

namespace qz {
namespace {

constexpr std::size_t BODY_PIECE = 65536;
constexpr std::size_t HASH_PIECE = 8192;
constexpr int MAX_FAILURES = 5;
// A large file goes to the disk in pieces of this size while it arrives, so that its flush
// finds little left to write.
constexpr std::uint64_t WRITEBACK_PIECE = 8 << 20;
// Restarts after an ignored range and replies without a new byte that are free, per file.
constexpr int FREE_REPEATS = 20;

// What one request for the rest of a file came to.
struct Attempt {
  enum class Outcome {
    BodyEnded,     // the reply ended; `received` new bytes are on hand
    RangeIgnored,  // the whole file came where only the rest was asked for
    Failed,        // `failure` says what; tried again after a pause
    Stopped        // `failure` is the run's error: a refusal that no retry helps
  };
  Outcome outcome;
  std::uint64_t received = 0;
  std::string failure;
};

// When a file's requests stop: a failure waits 2, 4, ... seconds before the next request, and the
// sixth ends the file. A restart after an ignored range, or a reply that ended without a new byte,
// is free FREE_REPEATS times; after that each one counts as a failure, so that a server that keeps
// doing either cannot hold the launcher in an endless loop.
class RetryPolicy {
 public:
  explicit RetryPolicy(Timing& timing) : timing_(timing) {}

  // After an attempt that left the file incomplete. Error: the file stops here, with its path.
  Result<void> after(const Attempt& attempt, const std::string& path) {
    std::string failure;
    switch (attempt.outcome) {
      case Attempt::Outcome::Stopped:
        return Error{attempt.failure};
      case Attempt::Outcome::Failed:
        failure = attempt.failure;
        break;
      case Attempt::Outcome::RangeIgnored:
        if (++repeats_ <= FREE_REPEATS) return ok();
        failure = "the server keeps ignoring the range requested";
        break;
      case Attempt::Outcome::BodyEnded:
        if (attempt.received > 0 || ++repeats_ <= FREE_REPEATS) return ok();
        failure = "the server's replies keep ending without data";
        break;
    }
    if (failures_ == MAX_FAILURES) return Error{path + ": " + failure};
    ++failures_;
    timing_.sleep(std::chrono::seconds(2 * failures_));
    return ok();
  }

 private:
  Timing& timing_;
  int failures_ = 0;
  int repeats_ = 0;
};

bool is_refusal_that_stops(const RequestFailure& failure) {
  return failure.status == 401 || failure.status == 403 || failure.status == 429;
}

// The folder that holds an entry's target: the install folder for a path without separators.
std::string target_folder(const std::string& install_dir, const Entry& entry) {
  const auto last = entry.path.find_last_of("/\\");
  if (last == std::string::npos) return install_dir;
  return platform::join(install_dir, entry.path.substr(0, last));
}

// What a whole run shares: the server, the time, the progress line, the installs' flushes and
// records, and the one body buffer.
struct Run {
  std::string install_dir;
  ApiClient& api;
  platform::FileSystem& files;
  Timing& timing;
  Progress progress;
  DurableInstalls installs;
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
    RetryPolicy retries(run_.timing);
    while (on_hand_ < entry_.size) {
      const Attempt attempt = request_rest();
      if (attempt.outcome == Attempt::Outcome::RangeIgnored) start_over();
      if (auto go_on = retries.after(attempt, entry_.path); !go_on.has_value()) return go_on;
    }
    return finish();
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
      if (is_refusal_that_stops(failure)) {
        return {Attempt::Outcome::Stopped, 0, describe_failure(failure)};
      }
      return failed(failure.description);
    }
    HttpReply& reply = **sent;
    if (on_hand_ > 0 && reply.status() != 206) return {Attempt::Outcome::RangeIgnored, 0, {}};
    if (!file_) {
      auto file = run_.files.open_append(part_);
      if (!file.has_value()) return failed(file.error().text);
      file_ = std::move(*file);
    }
    std::uint64_t received = 0;
    std::uint64_t written_back = on_hand_;  // where the bytes not yet sent to the disk begin
    // Once more bytes are on hand than the file has, the rest is not read: the file is damaged
    // whatever follows, and a server that never stops must not fill the disk.
    while (on_hand_ <= entry_.size) {
      auto n = reply.read_body(run_.buffer.data(), run_.buffer.size());
      if (!n.has_value()) return failed(n.error().text);
      if (*n == 0) break;
      const std::string_view piece(run_.buffer.data(), *n);
      auto written = file_->write(piece);
      if (!written.has_value()) {
        // Part of the piece may have landed without being hashed; the next attempt appends
        // after the bytes that were. Should the cut fail too, the length check before the
        // install finds the file damaged.
        ignore_failure(file_->cut_to(on_hand_));
        return failed(written.error().text);
      }
      sha_.update(piece);
      on_hand_ += *n;
      received += *n;
      run_.progress.advance(*n);
      if (on_hand_ - written_back >= WRITEBACK_PIECE) {
        ignore_failure(file_->start_writeback(written_back, on_hand_ - written_back));
        written_back = on_hand_;
      }
    }
    return {Attempt::Outcome::BodyEnded, received, {}};
  }

  static Attempt failed(std::string text) { return {Attempt::Outcome::Failed, 0, std::move(text)}; }

  // The server sent the whole file where only the rest was asked for: fetch it from the start.
  void start_over() {
    run_.progress.take_back(on_hand_);
    on_hand_ = 0;
    sha_.reset();
    file_.reset();
    ignore_failure(run_.files.remove_file(part_));
  }

  // Checks the digest of the bytes on hand and the ".part" file's length, and installs the file
  // through the handle that wrote it, which its flush needs.
  Result<void> finish() {
    if (on_hand_ > entry_.size || sha_.hex_digest() != entry_.sha256) return damaged();
    if (!file_) {
      // Nothing written in this run (a ".part" file complete from an earlier one, or an empty
      // file): it is opened once, and made when missing. A virus scanner may be looking at it.
      auto opened = retry_while_held(run_.timing, [this]() -> Result<void> {
        auto file = run_.files.open_append(part_);
        if (!file.has_value()) return file.error();
        file_ = std::move(*file);
        return ok();
      });
      if (!opened.has_value()) return opened;
    }
    // The digest vouches for the bytes hashed; the file must hold those and nothing else.
    auto length = file_->size();
    if (!length.has_value()) return length.error();
    if (*length != entry_.size) return damaged();
    return install_file(run_.files, run_.timing, run_.install_dir, entry_, std::move(file_),
                        target_, run_.installs);
  }

  Error damaged() {
    file_.reset();
    ignore_failure(run_.files.remove_file(part_));
    return Error{entry_.path + " came down damaged; run again to retry"};
  }

  Run& run_;
  const Entry& entry_;
  const std::string target_;
  const std::string part_;
  std::uint64_t on_hand_ = 0;
  std::unique_ptr<platform::AppendFile> file_;  // the ".part" file, open from its first write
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
  for (const Entry& entry : plan) {
    if (entry.path.starts_with(HD_FOLDER_PREFIX)) {
      // The marker says that the HD pack is complete: not while any of it is being fetched.
      ignore_failure(files.remove_file(platform::join(install_dir, HD_MARKER)));
      break;
    }
  }
  const std::uint64_t total = total_size(plan);
  console.out("Downloading " + std::to_string(plan.size()) + " file(s), " + format_size(total) +
              " ...\n");
  Run run{install_dir,
          api,
          files,
          timing,
          Progress(console, timing, total),
          DurableInstalls(files, timing, install_dir)};
  Result<void> fetched = ok();
  for (const Entry& entry : plan) {
    fetched = FileDownload(run, entry).fetch();
    if (!fetched.has_value()) break;
  }
  // Whether the run completed or stopped: what was installed is flushed and recorded.
  auto settled = run.installs.settle();
  if (!fetched.has_value()) return fetched;
  return settled;
}

}  // namespace qz
