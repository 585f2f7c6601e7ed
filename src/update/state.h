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

// Writes the version text to "version.txt", nothing added; a failure is ignored.
void write_version(const std::string& install_dir, const std::string& version);

}  // namespace qz
