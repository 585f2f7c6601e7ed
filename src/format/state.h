// The records of "state.json" (what the launcher knows about each file it installed) and their one
// text form: compact JSON, records in byte order of their paths.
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

// The one text form of a state: {"files":{...}} with no white space.
std::string state_json(const State& state);

}  // namespace qz
