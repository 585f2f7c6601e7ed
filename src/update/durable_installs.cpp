/*
 * Full batches, end_batch() and settle() share one path: flush_batch() flushes the files and
 * stores their records in state_, then a checkpoint may write state_ out. A failed flush is
 * carried along as the return value and doesn't stop the checkpoint, since a file that failed has
 * no record to write.
 */
#include "update/durable_installs.h"

namespace qz {

DurableInstalls::DurableInstalls(platform::FileSystem& files, Timing& timing,
                                 const std::string& install_dir)
    : files_(files),
      timing_(timing),
      state_(files, timing, install_dir),
      last_checkpoint_(timing.now()) {}

Result<void> DurableInstalls::add(std::unique_ptr<platform::AppendFile> file, std::uint64_t size,
                                  std::string place, std::optional<Record> record) {
  batch_.push_back({std::move(file), std::move(place), std::move(record)});
  batch_bytes_ += size;
  installed_since_ += size;
  if (batch_.size() < MAX_FILES && batch_bytes_ < MAX_BYTES) return ok();
  return end_batch();
}

Result<void> DurableInstalls::end_batch() {
  auto flushed = flush_batch();
  if (checkpoint_due()) checkpoint();
  return flushed;
}

Result<void> DurableInstalls::settle() {
  auto flushed = flush_batch();
  checkpoint();
  return flushed;
}

void DurableInstalls::store(const std::string& path, const Known& known) {
  state_.store(path, known);
  ++stored_since_;
}

// Back to back, so that the disk writes what is left of each file in one go; the size and time
// recorded are read once the handles are closed, when Windows has set the last-write time.
Result<void> DurableInstalls::flush_batch() {
  Result<void> outcome = ok();
  // Results are kept by position, so batch_ must keep its order and length until the last loop has
  // read them.
  std::vector<bool> flushed(batch_.size());
  for (std::size_t i = 0; i < batch_.size(); ++i) {
    auto synced = batch_[i].file->sync();
    flushed[i] = synced.has_value();
    // The first error is kept and the loop goes on, so one bad file doesn't cost the others their
    // flush and record.
    if (!synced.has_value() && outcome.has_value()) outcome = synced;
  }
  for (Pending& pending : batch_) pending.file.reset();
  for (std::size_t i = 0; i < batch_.size(); ++i) {
    const Pending& pending = batch_[i];
    if (!flushed[i] || !pending.record) continue;
    auto file = files_.metadata(pending.place);
    if (!file.has_value()) {
      if (outcome.has_value()) outcome = file.error();
      continue;
    }
    store(pending.record->path, Known{file->size, file->modified_unix, pending.record->sha256});
  }
  batch_.clear();
  batch_bytes_ = 0;
  return outcome;
}

bool DurableInstalls::checkpoint_due() const {
  const auto since = timing_.now() - last_checkpoint_;
  if (since < CHECKPOINT_PAUSE) return false;
  // With 100 records, 25 stored since the last checkpoint are enough (25 * 4 >= 100); with none at
  // all, 0 >= 0 makes one due once the pause is over.
  return installed_since_ >= STATE_SHARE * state_.text_length() ||
         stored_since_ * RECORD_SHARE >= state_.record_count() || since >= CHECKPOINT_EVERY;
}

void DurableInstalls::checkpoint() {
  state_.checkpoint();
  // Read after the write, so that the time it took doesn't count towards the next pause.
  last_checkpoint_ = timing_.now();
  installed_since_ = 0;
  stored_since_ = 0;
}

}  // namespace qz
