// "state.json" in the install folder: what the launcher knows about each file it installed, so
// that an unchanged file is trusted without reading it again.
#pragma once
#include <cstdint>
#include <string>

#include "format/state.h"
#include "platform/file_system.h"
#include "update/timing.h"

namespace qz {

// Reads "state.json". Never fails: a missing, unreadable or malformed file gives an empty state.
State load_state(const std::string& install_dir);

// The records of a download run, kept in memory and put in "state.json" whole at checkpoints:
// the text is written under a name of the launcher's own, flushed and renamed over the file, so
// that a kill or a power cut at any moment leaves the old text or the new one, never a mix. A
// record is stored only once the bytes it vouches for are on the disk. A file in another valid
// form is rewritten in the one form at the first checkpoint.
class StateFile {
 public:
  // Reads "state.json" as load_state does, through `files`.
  StateFile(platform::FileSystem& files, Timing& timing, const std::string& install_dir);

  // Stores the record, replacing the path's earlier one, in memory.
  void store(const std::string& path, const Known& known);

  // Puts the records in "state.json" when any changed since the last checkpoint. The rename
  // waits out another program holding the file, and a read-only mark is cleared. A failure is
  // silent (a lost state write costs only new downloads of the files concerned); the next
  // checkpoint tries again.
  void checkpoint();

  // The length of the text last written or read: what a checkpoint costs, about.
  std::uint64_t text_length() const { return text_length_; }

  // How many records it holds, stored since or read.
  std::size_t record_count() const { return records_.size(); }

 private:
  platform::FileSystem& files_;
  Timing& timing_;
  std::string path_;
  State records_;
  bool changed_ = false;
  std::uint64_t text_length_ = 0;
};

}  // namespace qz
