// The strict reading rules shared by file lists and "state.json": one JSON value with only white
// space around it; records as objects (known fields in any order, others skipped, none missing or
// repeated) or as arrays of their field values in order; integers only 0..2^64-1 written without
// fraction or exponent; nesting at most 128 levels. Any fault refuses the whole document.
#pragma once
#include <string_view>

#include "base/result.h"
#include "update/json_scanner.h"
#include "update/manifest.h"
#include "update/state.h"

namespace qz {

// Error: "Failed to read JSON: " + what is wrong + " at line L column C".
Result<Manifest> parse_manifest(std::string_view json);
Result<State> parse_state(std::string_view json);

// The same for a text read from a source piece by piece, to its end: memory follows the records,
// not the length of the text. Error: as above, or the source's own error when it fails.
Result<Manifest> parse_manifest(const JsonSource& source);
Result<State> parse_state(const JsonSource& source);

}  // namespace qz
