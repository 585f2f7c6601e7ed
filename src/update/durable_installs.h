// What makes a download run's installs last: the flushes of installed files, in batches, and the
// checkpoints that put their records in "state.json".
//
// A verified file takes its final name at once, still open through the handle that wrote it, and
// joins the pending batch. A batch ends after MAX_FILES files or MAX_BYTES bytes (a larger file
// ends its own), and whenever the run asks: its files are flushed back to back, then closed, and
// only then are their records stored, in memory. A checkpoint after a batch writes the records
// when enough has happened since the last one: CHECKPOINT_PAUSE, and then STATE_SHARE times as
// many bytes installed as "state.json" is long (the state costs a fraction of what the run brings,
// however the paths sort), or a RECORD_SHARE-th more records (small files, whose bytes would keep a
// checkpoint waiting to the end of the run), or CHECKPOINT_EVERY. A kill or a power cut costs at
// most the files installed since the last checkpoint: they have no record, and the next run
// fetches them again.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/file_system.h"
#include "update/state_file.h"
#include "update/timing.h"

namespace qz {

class DurableInstalls {
 public:
  static constexpr std::size_t MAX_FILES = 32;
  static constexpr std::uint64_t MAX_BYTES = 8 << 20;
  static constexpr std::chrono::seconds CHECKPOINT_PAUSE{2};
  // A checkpoint waits for this many times "state.json"'s length in installed bytes. Each
  // checkpoint writes the text grown by the records since the last one, so the state's writes
  // cost at most a fifth of what a run installs plus twice the final text: under a quarter for a
  // first install of 4 KiB files.
  static constexpr std::uint64_t STATE_SHARE = 5;
  // Or once the records stored since the last checkpoint are this share of all: the text then
  // grows by a quarter or more from one checkpoint to the next, so these checkpoints write at most
  // five times the final text in all.
  static constexpr std::size_t RECORD_SHARE = 4;
  static constexpr std::chrono::seconds CHECKPOINT_EVERY{30};

  // The record a file gets once it is flushed: its path in the file list and its digest.
  struct Record {
    std::string path;
    std::string sha256;
  };

  // Reads "state.json" (StateFile).
  DurableInstalls(platform::FileSystem& files, Timing& timing, const std::string& install_dir);

  // Takes a verified file of `size` bytes that has just taken its final name `place`, open
  // through the handle that wrote it; a file without a record is only flushed. Ends the batch
  // when it is full. Error: as end_batch.
  Result<void> add(std::unique_ptr<platform::AppendFile> file, std::uint64_t size,
                   std::string place, std::optional<Record> record);

  // Ends the batch, and checkpoints when one is due. Error: the first failed flush of a file
  // (that file gets no record), or a failed read of an installed file's size and time.
  Result<void> end_batch();

  // Ends the batch and checkpoints: at the end of a run, completed or stopped, and before the
  // launcher's swap. Error: as end_batch.
  Result<void> settle();

  // Stores the record of a file whose bytes are on the disk already.
  void store(const std::string& path, const Known& known);

 private:
  struct Pending {
    std::unique_ptr<platform::AppendFile> file;
    std::string place;
    std::optional<Record> record;
  };
  Result<void> flush_batch();
  bool checkpoint_due() const;
  void checkpoint();

  platform::FileSystem& files_;
  Timing& timing_;
  StateFile state_;
  std::vector<Pending> batch_;
  std::uint64_t batch_bytes_ = 0;
  Timing::Clock::time_point last_checkpoint_;
  std::uint64_t installed_since_ = 0;  // bytes installed since the last checkpoint
  std::size_t stored_since_ = 0;       // records stored since the last checkpoint
};

}  // namespace qz
