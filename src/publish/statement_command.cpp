/*
 * Turns the --make-statement command line into a StatementCommand, then carries it out. Parsing
 * only checks the arguments; make_statement opens the keys, signs and writes. The file is written
 * last, so a bad root key or list key ends the run with the old file untouched.
 */
#include "publish/statement_command.h"

#include <algorithm>
#include <charconv>

#include "base/utc_time.h"
#include "format/key_statement.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "publish/options.h"
#include "publish/statement_file.h"

namespace qz::publish {
namespace {

constexpr char MAKE_STATEMENT[] = "--make-statement";

Result<std::uint64_t> parse_epoch(const std::string& text) {
  std::uint64_t epoch = 0;
  // from_chars takes no sign or leading space for an unsigned value and stops at the first
  // character that is no digit. For "12x" it reads 12 but end points at the x, so the text is
  // refused; a number too large for 64 bits comes back as a fault.
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), epoch);
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() ||
      epoch > MAX_EPOCH) {
    return Error{"--epoch takes a whole number from 0 to 2^53, not \"" + text + "\""};
  }
  return epoch;
}

Result<StatementCommand> parse(const std::vector<std::string>& arguments) {
  // Optionals keep an option that was not given apart from one given with an empty value, and let
  // the loop notice an option given twice.
  std::optional<std::string> file, sign_key, pass_file, pkcs11_module, list_keys, epoch, valid_for;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The slot is where the value of this option goes; null means that the option is not one of
    // this command's.
    std::optional<std::string>* slot = argument == MAKE_STATEMENT      ? &file
                                       : argument == "--sign-key"      ? &sign_key
                                       : argument == "--pass-file"     ? &pass_file
                                       : argument == "--pkcs11-module" ? &pkcs11_module
                                       : argument == "--list-keys"     ? &list_keys
                                       : argument == "--epoch"         ? &epoch
                                       : argument == "--valid-for"     ? &valid_for
                                                                       : nullptr;
    if (slot == nullptr) {
      return Error{
          "--make-statement takes only the root key's options, --list-keys, --epoch and "
          "--valid-for, not " +
          argument};
    }
    if (i + 1 == arguments.size()) return Error{argument + " needs a value"};
    if (slot->has_value()) return Error{argument + " is given twice"};
    *slot = arguments[++i];
  }
  if (file->empty()) return Error{"--make-statement needs a file to write"};
  auto root = signing_options(sign_key, pass_file, pkcs11_module);
  if (!root.has_value()) return root.error();
  // The outer result holds an error in the options; the inner optional is empty when they name no
  // key at all, which is refused here because a statement can't be made without one.
  if (!*root) return Error{"--make-statement signs with a root key: give it with --sign-key"};
  if (!list_keys) return Error{"--list-keys is missing"};
  if (!epoch) return Error{"--epoch is missing"};
  auto number = parse_epoch(*epoch);
  if (!number.has_value()) return number.error();
  auto validity = signed_validity(valid_for, true);
  if (!validity.has_value()) return validity.error();
  return StatementCommand{*file, **root, *list_keys, *number, *validity};
}

// The public keys of the file: public halves only, since the statement is published.
Result<std::vector<ListKey>> read_list_keys(const std::string& file) {
  auto pem = platform::read_file(file);
  if (!pem.has_value()) return wrap("can't read the list keys " + file + ": ", pem.error());
  // The search runs over the raw text before any key is parsed, so a file that mixes public and
  // private keys is refused as a whole.
  if (pem->find("PRIVATE KEY") != std::string::npos) {
    return Error{file + " holds a private key: --list-keys takes the list keys' public halves"};
  }
  auto keys = read_public_list_keys(*pem);
  if (!keys.has_value()) return wrap("the list keys " + file + " are refused: ", keys.error());
  // The limit is checked here as well as the format, so that the error can name the file and its
  // count of keys.
  if (keys->size() > MAX_STATEMENT_KEYS) {
    return Error{"a key statement names at most " + std::to_string(MAX_STATEMENT_KEYS) +
                 " list keys, and " + file + " holds " + std::to_string(keys->size())};
  }
  return keys;
}

}  // namespace

std::optional<Result<StatementCommand>> parse_statement_command(
    const std::vector<std::string>& arguments) {
  if (std::find(arguments.begin(), arguments.end(), MAKE_STATEMENT) == arguments.end()) {
    return std::nullopt;
  }
  return parse(arguments);
}

Result<std::string> make_statement(const StatementCommand& command) {
  // The root key comes first: if it can't be opened, the list keys are not even read.
  auto root = open_signing_key(command.root);
  if (!root.has_value()) return root.error();
  auto keys = read_list_keys(command.list_keys);
  if (!keys.has_value()) return keys.error();
  std::optional<std::uint64_t> expires;
  // The command holds a duration and the statement a point in time: at second 1,000,000 a validity
  // of 86,400 gives 1,086,400. Without --valid-for, expires stays empty and the statement has no
  // end.
  if (command.valid_for) expires = platform::unix_seconds_now() + *command.valid_for;
  auto statement = sign_key_statement(*root, command.epoch, expires, std::move(*keys));
  if (!statement.has_value()) return wrap("can't sign the key statement: ", statement.error());
  auto written = write_statement_file(command.file, *statement);
  if (!written.has_value()) return written.error();
  std::string line = "Wrote the key statement of epoch " + std::to_string(command.epoch) +
                     ", signed with root key " + root->id + ", to " + command.file + ": list keys";
  // The ids come from the signed statement, because the keys read above were moved into it.
  for (const ListKey& key : statement->keys) line += " " + key.id;
  if (expires) line += "; valid until " + utc_minute(*expires);
  return line + ".\n";
}

}  // namespace qz::publish
