// The command line that makes a key statement instead of publishing:
//   qz-publish --make-statement FILE --sign-key ROOT_KEY [--pkcs11-module MODULE]
//              [--pass-file FILE|-] --list-keys PUBLIC_KEYS --epoch N [--valid-for D]
// The root key is opened like a list key (a PEM file only its owner can read, or a key in a token);
// PUBLIC_KEYS is a PEM file of the list keys' public halves.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/signing_key.h"

namespace qz::publish {

struct StatementCommand {
  std::string file;  // where the statement is written
  SigningKeyOptions root;
  std::string list_keys;  // the PEM file of the list keys' public halves
  std::uint64_t epoch = 0;
  std::optional<std::uint64_t> valid_for;  // seconds the statement is valid; none: always
};

// None when the arguments hold no --make-statement. Error: what is wrong with them (the caller
// adds the usage line).
std::optional<Result<StatementCommand>> parse_statement_command(
    const std::vector<std::string>& arguments);

// Opens the root key, proves that it signs, reads the list keys, and writes the statement. Gives
// the line that says what was written. Error: what is wrong, before FILE is touched.
Result<std::string> make_statement(const StatementCommand& command);

}  // namespace qz::publish
