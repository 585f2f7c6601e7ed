// "state.json" in the install folder: what the launcher knows about each file it installed, so
// that an unchanged file is trusted without reading it again.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/state.h"
#include "platform/file_system.h"

namespace qz {

// Reads "state.json". Never fails: a missing, unreadable or malformed file gives an empty state.
State load_state(const std::string& install_dir);

// "state.json" kept in step with the records stored during a download run, written in place: a
// stored record changes only the bytes from where it stands, so a record of the same length (a
// file replaced by a new version) writes just that record, and one added after the others (an
// install in path order) writes just itself. Its cost per file does not grow with the install.
//
// No single fault leaves a file that reads as anything but the records before or after a store:
// - a text that gets shorter is written with blanks over the rest of the old one, then cut, so a
//   stop between the two, or a cut that Windows refuses (another program has the file mapped),
//   leaves the new records and blanks, which readers allow after the document;
// - a write that fails part-way (a full disk) is undone by writing the old bytes of its range
//   back, which needs no new room on the disk; that record then stays out of the file, and out of
//   the map, so that its file is fetched again on a later run.
// Once a store completes, the file holds exactly the one text form of the records.
class StateFile {
 public:
  // Reads "state.json" as load_state does.
  StateFile(platform::FileSystem& files, const std::string& install_dir);

  // Stores the record, replacing the path's earlier one, and writes it to the file. A failure is
  // ignored (see above).
  void store(const std::string& path, const Known& known);

  // Puts what the stores wrote on the disk. A failure is ignored.
  void flush();

 private:
  bool write(const StateText::Change& change);
  void undo(std::uint64_t from, std::uint64_t end);
  void cut_blanks(std::uint64_t length, std::size_t text_size);

  platform::FileSystem& files_;
  std::string path_;
  StateText state_;
  std::unique_ptr<platform::OverwriteFile> file_;  // open from the first store to the end
  // What the file is known to hold: state_'s text up to known_ and blanks after the text up to
  // length_; nothing is known of the bytes beyond known_ when it is short of the text.
  std::size_t known_ = 0;
  std::optional<std::uint64_t> length_;  // empty when not known
  bool unflushed_ = false;
  StateText::Change change_;  // one store's change
  std::string bytes_;         // one write's bytes
};

}  // namespace qz
