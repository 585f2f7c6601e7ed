// What the launcher keeps about the files it installed ("state.json") and the version it last
// announced ("version.txt"), both directly in the install folder.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace qz {

// What is known about one installed and verified file.
struct Known {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // last-write time in whole Unix seconds when it was installed
  std::string sha256;          // the file list's digest text it was verified against
  bool operator==(const Known&) const = default;
};

// Path text (byte for byte as in the file list) to its record. std::less<std::string> compares
// through char_traits<char>, which orders by unsigned bytes, shorter first on a common prefix.
using State = std::map<std::string, Known>;

// Reads "state.json". Never fails: a missing, unreadable or malformed file gives an empty state.
State load_state(const std::string& install_dir);

// Writes the state to "state.json" in its one compact form; a failure is ignored.
void save_state(const std::string& install_dir, const State& state);

// The exact bytes that save_state writes.
std::string state_json(const State& state);

// "state.json" kept in step with the records stored during a download run. The bytes of the file
// are kept beside the map; a stored record is spliced into them, and the file is rewritten only
// from the first byte that changed. A run that installs a list in path order thus writes one
// record per file, not the whole state again: its cost per file does not grow with the install.
class StateFile {
 public:
  // Reads "state.json" as load_state does.
  explicit StateFile(std::string install_dir);

  const State& records() const { return state_; }

  // Stores the record (replacing the path's earlier one) and writes "state.json" so that it holds
  // exactly what save_state would write. A failure to write is ignored.
  void store(const std::string& path, const Known& known);

 private:
  // Where the record of a path starts in text_, found from the end: the cost follows the records
  // after it, which are rewritten anyway.
  std::size_t offset_of(State::const_iterator record);

  std::string file_;
  State state_;
  std::string text_;         // state_json(state_)
  std::size_t on_disk_ = 0;  // how many leading bytes of text_ the file is known to hold
  std::string scratch_;      // one record's bytes
};

// Writes the version text to "version.txt", nothing added; a failure is ignored.
void write_version(const std::string& install_dir, const std::string& version);

}  // namespace qz
