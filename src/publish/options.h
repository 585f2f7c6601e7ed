// The command line of qz-publish.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/signing_key.h"

namespace qz::publish {

inline constexpr char USAGE[] =
    "usage: qz-publish --area AREA --version VERSION [--hd HD_FOLDER --hd-version HD_VERSION] "
    "[--keep N] [--sign-key KEY [--pkcs11-module MODULE] [--pass-file FILE|-]] GAME_FOLDER\n"
    "       qz-publish --check --sign-key KEY [--pkcs11-module MODULE] [--pass-file FILE|-]\n"
    "       qz-publish --area AREA --list | --serve N";

struct Options {
  std::string area;
  std::string version;
  std::string game_folder;
  std::optional<std::string> hd_folder;
  std::string hd_version;
  unsigned keep = 3;                         // releases kept, the new one among them
  std::optional<SigningKeyOptions> signing;  // none: the lists are not signed
  bool check = false;                        // only open the signing key and prove that it signs
  bool help = false;                         // --help: nothing else is read
};

// The usage line, what the options do and which names are refused.
std::string help_text();

// Error: what is wrong with the arguments (the caller adds the usage line). A --help before any
// fault gives options with `help` set.
Result<Options> parse_options(const std::vector<std::string>& arguments);

}  // namespace qz::publish
