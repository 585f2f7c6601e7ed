// The records of "state.json" (what the launcher knows about each file it installed) and their one
// text form: compact JSON, records in byte order of their paths.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "base/result.h"
#include "format/json_scanner.h"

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

// The text form of a state kept with the place of each record in it, so that storing a record
// changes the text where the record stands and formats nothing else: a large state's text is not
// formatted again, nor searched, for each record.
class StateText {
 public:
  // The text of no records.
  StateText();
  explicit StateText(const State& state);
  // Reads a state as parse_state does and keeps its records. Error: as parse_state.
  static Result<StateText> read(const JsonSource& source);

  const std::string& text() const { return text_; }

  // A change of the text: the bytes [at, at + removed) become `inserted`.
  struct Change {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::string inserted;
  };
  // The change that storing the record (replacing the path's earlier one) makes; into `change`,
  // whose buffer is reused.
  void change_for(const std::string& path, const Known& known, Change& change) const;
  // Stores the record; `change` is what change_for gave for it.
  void store(const std::string& path, const Known& known, const Change& change);

 private:
  struct Placed {
    Known known;
    std::size_t at = 0;  // where the record (its path) starts in text_
  };
  void format();

  std::map<std::string, Placed> records_;
  std::string text_;
};

}  // namespace qz
