// The command line of qz-publish.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace qz::publish {

inline constexpr char USAGE[] =
    "usage: qz-publish --area AREA --version VERSION [--hd HD_FOLDER --hd-version HD_VERSION] "
    "[--keep N] GAME_FOLDER\n"
    "       qz-publish --area AREA --list | --serve N";

struct Options {
  std::string area;
  std::string version;
  std::string game_folder;
  std::optional<std::string> hd_folder;
  std::string hd_version;
  unsigned keep = 3;  // releases kept, the new one among them
  bool help = false;  // --help: nothing else is read
};

// The usage line, what the options do and which names are refused.
std::string help_text();

// Error: what is wrong with the arguments (the caller adds the usage line). A --help before any
// fault gives options with `help` set.
Result<Options> parse_options(const std::vector<std::string>& arguments);

}  // namespace qz::publish
