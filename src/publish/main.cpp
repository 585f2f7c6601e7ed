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
  if (options->help) {
    platform::write_stdout(publish::help_text());
    return 0;
  }
  auto published = publish::publish(*options);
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
      " copied and hashed, " + std::to_string(published->linked) + " unchanged.\n");
  return 0;
}
