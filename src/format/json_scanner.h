// A strict JSON scanner (RFC 8259: one value, white space only around it, UTF-8 text) that hands
// each token to a handler as it reads it. It keeps no tree and never recurses, so large file lists
// are read quickly and deep nesting costs no stack; the handler decides what the tokens mean and
// may stop the scan at any token. The text is either whole in memory or read from a source piece
// by piece, so that what a long text costs in memory is what the handler keeps of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qz {

// Receives the tokens in order. Returning false stops the scan.
class JsonHandler {
 public:
  virtual ~JsonHandler() = default;
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  // A number without sign, fraction or exponent that fits in 64 bits.
  virtual bool unsigned_integer(std::uint64_t value) = 0;
  // Any other number, as written.
  virtual bool other_number(std::string_view text) = 0;
  // Strings and member names, with their escapes decoded.
  virtual bool string(std::string& value) = 0;
  virtual bool key(std::string& name) = 0;
  virtual bool begin_object() = 0;
  virtual bool end_object() = 0;
  virtual bool begin_array() = 0;
  virtual bool end_array() = 0;
};

// Why a scan ended before the end of the text.
struct JsonStop {
  std::string syntax_fault;  // what is wrong with the text; empty when the handler stopped
  std::size_t offset = 0;    // bytes read up to the fault or the token that stopped the scan
  std::size_t line = 1;      // the line of that place, from 1
  std::size_t column = 0;    // bytes from the start of its line to that place
  // The source could not give the rest of the text; its error then counts, not the fault.
  std::optional<Error> read_failure;
};

// Gives the next bytes of a text into the buffer (at most size); 0 at its end.
using JsonSource = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Ceilings on what a text may make the scanner hold, for texts from outside: a text longer than
// `text` bytes is refused at that place (and no more of it is read), and so is a string (after
// its escapes are decoded) or a number longer than `token` bytes.
struct JsonLimits {
  std::size_t text = SIZE_MAX;
  std::size_t token = SIZE_MAX;
};

// Scans the whole text; nothing when it is one well-formed value and the handler took every token.
std::optional<JsonStop> scan_json(std::string_view text, JsonHandler& handler,
                                  const JsonLimits& limits = {});

// The same for a text read from the source as the scan goes, one piece at a time. The source is
// always read to its end (or to the text ceiling), also after a fault, so that a text that cannot
// be received in full is reported as such.
std::optional<JsonStop> scan_json(const JsonSource& source, JsonHandler& handler,
                                  const JsonLimits& limits = {});

}  // namespace qz
