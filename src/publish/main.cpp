// qz-publish: turns a game folder (and an HD folder) into the file area the launcher reads.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "publish/publish.h"
#include "publish/release_options.h"
#include "publish/releases.h"
#include "publish/serve_release.h"
#include "publish/statement_command.h"
#include "publish/statement_file.h"

namespace {

void warn(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    qz::platform::write_stderr("qz-publish: warning: " + warning + "\n");
  }
}

// Prints what a command says, or why it failed. Gives the exit status.
int said(const qz::Result<std::string>& done) {
  if (!done.has_value()) {
    qz::platform::write_stderr("qz-publish: " + done.error().text + "\n");
    return 1;
  }
  qz::platform::write_stdout(*done);
  return 0;
}

// Opens the key when one is given, and proves that it signs: before the area is touched, so that a
// wrong passphrase or PIN changes nothing. Error: what is wrong with it.
qz::Result<std::optional<qz::ListKey>> open_key(
    const std::optional<qz::publish::SigningKeyOptions>& options) {
  if (!options) return std::optional<qz::ListKey>();
  auto opened = qz::publish::open_signing_key(*options);
  if (!opened.has_value()) return opened.error();
  return std::optional(std::move(*opened));
}

// The key statement of --statement when given, checked to name the signing key: before the area
// is touched. Error: what is wrong with it.
qz::Result<std::optional<qz::KeyStatement>> open_statement(const std::optional<std::string>& file,
                                                           const std::optional<qz::ListKey>& key) {
  if (!file) return std::optional<qz::KeyStatement>();
  auto statement = qz::publish::read_statement_file(*file, *key, qz::platform::unix_seconds_now());
  if (!statement.has_value()) return statement.error();
  return std::optional(std::move(*statement));
}

// Opens the key and the statement given, or says why not. Gives false when it said why.
bool open_signing(const std::optional<qz::publish::SigningKeyOptions>& options,
                  const std::optional<std::string>& statement_file,
                  qz::Result<std::optional<qz::ListKey>>& key,
                  qz::Result<std::optional<qz::KeyStatement>>& statement) {
  key = open_key(options);
  if (key.has_value()) statement = open_statement(statement_file, *key);
  if (key.has_value() && statement.has_value()) return true;
  const qz::Error& failed = !key.has_value() ? key.error() : statement.error();
  qz::platform::write_stderr("qz-publish: " + failed.text + "\n");
  return false;
}

// --make-statement: a key statement written with a root key.
int run_statement_command(const qz::Result<qz::publish::StatementCommand>& command) {
  using namespace qz;
  if (!command.has_value()) {
    platform::write_stderr("qz-publish: " + command.error().text + "\n" + publish::USAGE + "\n");
    return 2;
  }
  return said(publish::make_statement(*command));
}

// --list, --serve and --resign: what the area's releases hold, a switch to one of them, and the
// served one's lists signed anew.
int run_release_command(const qz::Result<qz::publish::ReleaseCommand>& command) {
  using namespace qz;
  if (!command.has_value()) {
    platform::write_stderr("qz-publish: " + command.error().text + "\n" + publish::USAGE + "\n");
    return 2;
  }
  Result<std::optional<ListKey>> key = std::optional<ListKey>();
  Result<std::optional<KeyStatement>> statement = std::optional<KeyStatement>();
  if (!open_signing(command->signing, command->statement, key, statement)) return 1;
  const publish::Area area(command->area);
  if (!command->serve && !command->resign) return said(publish::list_releases(area));
  const publish::SigningAgain signing{*key ? &**key : nullptr, command->valid_for, command->keep,
                                      *statement ? &**statement : nullptr};
  auto served = command->resign ? publish::resign_served_release(area, signing)
                                : publish::serve_release(area, *command->serve, signing);
  if (served.has_value()) warn(served->warnings);
  return said(served.has_value() ? Result<std::string>(served->line)
                                 : Result<std::string>(served.error()));
}

}  // namespace

int main() {
  using namespace qz;
  const auto arguments = platform::command_line_arguments();
  if (auto command = publish::parse_statement_command(arguments)) {
    return run_statement_command(*command);
  }
  if (auto command = publish::parse_release_command(arguments)) {
    return run_release_command(*command);
  }
  auto options = publish::parse_options(arguments);
  if (!options.has_value()) {
    platform::write_stderr("qz-publish: " + options.error().text + "\n" + publish::USAGE + "\n");
    return 2;
  }
  if (options->help) {
    platform::write_stdout(publish::help_text());
    return 0;
  }
  Result<std::optional<ListKey>> signing_key = std::optional<ListKey>();
  Result<std::optional<KeyStatement>> statement = std::optional<KeyStatement>();
  if (!open_signing(options->signing, options->statement, signing_key, statement)) return 1;
  if (options->check) {
    platform::write_stdout("The signing key " + options->signing->key + " signs (key id " +
                           (*signing_key)->id + ").\n");
    return 0;
  }
  auto published =
      publish::publish(*options, *signing_key, {}, *statement ? &**statement : nullptr);
  if (!published.has_value()) {
    platform::write_stderr("qz-publish: " + published.error().text + "\n");
    return 1;
  }
  warn(published->warnings);
  platform::write_stdout(
      "Published version " + options->version + " as release " +
      std::to_string(published->release) + ": " + std::to_string(published->files) + " file(s), " +
      std::to_string(published->bytes) + " bytes; " + std::to_string(published->copied) +
      " copied and hashed, " + std::to_string(published->linked) + " unchanged.\n" +
      (published->signing
           ? "The lists are signed " + publish::signing_text(*published->signing) + ".\n"
           : "The lists are not signed: launchers built with list keys refuse "
             "them.\n"));
  return 0;
}
