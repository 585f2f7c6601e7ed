// The strict reading rules shared by file lists and "state.json": one JSON value with only white
// space around it; records as objects (known fields in any order, others skipped, none missing or
// repeated) or as arrays of their field values in order; integers only 0..2^64-1 written without
// fraction or exponent; nesting at most 128 levels. Any fault refuses the whole document.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "format/json_scanner.h"
#include "format/manifest.h"
#include "format/state.h"

namespace qz {

// Ceilings of a file list, so that a small compressed body cannot make a reader hold more than
// the largest real list would. A file's entry takes about 120 bytes (a 64-digit digest, a path,
// a size and the field names), so 1 GiB of text holds a list of 8 million files; as many files
// as 128 bytes each make of the text; and no string or number longer than 128 KiB (the longest
// path that Windows opens, 32,767 UTF-16 units, is at most 98,301 bytes of UTF-8).
struct ManifestLimits {
  std::size_t bytes = std::size_t{1} << 30;
  std::size_t files = bytes / 128;
  std::size_t token = std::size_t{128} << 10;
};

// Error: "Failed to read JSON: " + what is wrong + " at line L column C"; a list past a ceiling is
// refused like that too, the fault naming the ceiling.
Result<Manifest> parse_manifest(std::string_view json, const ManifestLimits& limits = {});
Result<State> parse_state(std::string_view json);

// The same for a text read from a source piece by piece, to its end: memory follows the records,
// not the length of the text. Error: as above, or the source's own error when it fails.
Result<Manifest> parse_manifest(const JsonSource& source, const ManifestLimits& limits = {});
Result<State> parse_state(const JsonSource& source);

// Reads a state from a source and hands each record to take as soon as it is read, keeping none:
// for a reader that needs only some of them. Error: as parse_state; the records handed over
// before a fault then count for nothing.
using StateRecordTaker = std::function<void(const std::string& path, const Known& known)>;
Result<void> read_state_records(const JsonSource& source, const StateRecordTaker& take);

}  // namespace qz
