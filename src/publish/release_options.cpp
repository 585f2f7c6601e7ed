/*
 * Turns a command line into a ReleaseCommand in two steps: a scan for one of the three words that
 * make it a release command, then a strict parse. The parse first collects the raw texts and
 * converts them only when every argument has been read, so the options may come in any order. The
 * first check that fails gives the one error that is returned.
 */
#include "publish/release_options.h"

#include <algorithm>

#include "publish/options.h"
#include "publish/whole_number.h"

namespace qz::publish {
namespace {

// The error quotes the text as it was typed, so "0" and "2x" both come back in the message and
// neither reaches ReleaseCommand::serve.
Result<unsigned> parse_release_number(const std::string& text) {
  const auto value = positive_number(text);
  if (!value) return Error{"--serve takes a release number, at least 1, not \"" + text + "\""};
  return *value;
}

Result<ReleaseCommand> parse(const std::vector<std::string>& arguments) {
  ReleaseCommand command;
  // An empty optional means the option was not given, so a repeat is caught even when the first
  // value was an empty string.
  std::optional<std::string> area, serve, keep, sign_key, pass_file, pkcs11_module, valid_for,
      statement;
  bool list = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--list" || argument == "--resign") {
      bool& flag = argument == "--list" ? list : command.resign;
      if (flag) return Error{argument + " is given twice"};
      flag = true;
      continue;
    }
    std::optional<std::string>* slot = argument == "--area"            ? &area
                                       : argument == "--serve"         ? &serve
                                       : argument == "--keep"          ? &keep
                                       : argument == "--sign-key"      ? &sign_key
                                       : argument == "--pass-file"     ? &pass_file
                                       : argument == "--pkcs11-module" ? &pkcs11_module
                                       : argument == "--valid-for"     ? &valid_for
                                       : argument == "--statement"     ? &statement
                                                                       : nullptr;
    // A publish's own options, such as --version, and loose words, such as a folder's name, end
    // here.
    if (slot == nullptr) {
      return Error{
          "--list, --serve and --resign take only --area, --keep and the signing key's "
          "options, not " +
          argument};
    }
    // Checked before the index moves on, which keeps the read of the next argument in range.
    if (i + 1 == arguments.size()) return Error{argument + " needs a value"};
    if (slot->has_value()) return Error{argument + " is given twice"};
    *slot = arguments[++i];
  }
  if (int(list) + int(serve.has_value()) + int(command.resign) > 1) {
    return Error{"--list, --serve and --resign go alone"};
  }
  if (!area || area->empty()) return Error{"--area is missing"};
  command.area = *area;
  // A good result may still hold no key: the checks below ask the inner optional, once the outer
  // error has been returned.
  auto signing = signing_options(sign_key, pass_file, pkcs11_module);
  if (!signing.has_value()) return signing.error();
  if (list && (*signing || keep)) return Error{"--list takes no signing key and no --keep"};
  if (command.resign && !*signing) {
    return Error{"--resign signs the served release's lists again: give the key with --sign-key"};
  }
  command.signing = std::move(*signing);
  // --valid-for and --statement are judged by whether a key was given, so command.signing must be
  // set before these two calls.
  auto validity = signed_validity(valid_for, command.signing.has_value());
  if (!validity.has_value()) return validity.error();
  command.valid_for = *validity;
  auto stated = statement_file(statement, command.signing.has_value());
  if (!stated.has_value()) return stated.error();
  command.statement = *stated;
  // Without --keep the default of KEEP_RELEASES stays.
  if (keep) {
    auto count = parse_keep(*keep);
    if (!count.has_value()) return count.error();
    command.keep = *count;
  }
  if (serve) {
    auto number = parse_release_number(*serve);
    if (!number.has_value()) return number.error();
    command.serve = *number;
  }
  return command;
}

}  // namespace

// The outer optional says whether the arguments are a release command at all, the inner Result
// whether they are a good one.
std::optional<Result<ReleaseCommand>> parse_release_command(
    const std::vector<std::string>& arguments) {
  if (std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "--list" || argument == "--serve" || argument == "--resign";
      })) {
    return std::nullopt;
  }
  return parse(arguments);
}

}  // namespace qz::publish
