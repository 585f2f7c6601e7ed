// qz-publish: turns a game folder (and an HD folder) into the file area the launcher reads.
#include "platform/console.h"
#include "platform/process.h"
#include "publish/publish.h"

int main() {
  using namespace qz;
  auto options = publish::parse_options(platform::command_line_arguments());
  if (!options.has_value()) {
    platform::write_stderr("qz-publish: " + options.error().text + "\n" + publish::USAGE + "\n");
    return 2;
  }
  // The key is proved before the area is touched: a wrong passphrase or PIN changes nothing.
  std::optional<ListKey> signing_key;
  if (options->signing) {
    auto opened = publish::open_signing_key(*options->signing);
    if (!opened.has_value()) {
      platform::write_stderr("qz-publish: " + opened.error().text + "\n");
      return 1;
    }
    signing_key = std::move(*opened);
  }
  if (options->check) {
    platform::write_stdout("The signing key " + options->signing->key + " signs (key id " +
                           signing_key->id + ").\n");
    return 0;
  }
  auto published = publish::publish(*options, signing_key);
  if (!published.has_value()) {
    platform::write_stderr("qz-publish: " + published.error().text + "\n");
    return 1;
  }
  for (const std::string& warning : published->warnings) {
    platform::write_stderr("qz-publish: warning: " + warning + "\n");
  }
  platform::write_stdout(
      "Published version " + options->version + " as release " +
      std::to_string(published->release) + ": " + std::to_string(published->files) + " file(s), " +
      std::to_string(published->bytes) + " bytes; " + std::to_string(published->copied) +
      " copied and hashed, " + std::to_string(published->linked) + " unchanged.\n" +
      (published->serial ? "The lists are signed with key " + signing_key->id + " as serial " +
                               std::to_string(*published->serial) + ".\n"
                         : "The lists are not signed: launchers built with list keys refuse "
                           "them.\n"));
  return 0;
}
