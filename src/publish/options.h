// The command line of qz-publish.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/signing_key.h"

namespace qz::publish {

inline constexpr char USAGE[] =
    "usage: qz-publish --area AREA --version VERSION [--hd HD_FOLDER --hd-version HD_VERSION] "
    "[--keep N] [--sign-key KEY [--pkcs11-module MODULE] [--pass-file FILE|-] [--valid-for D] "
    "[--statement FILE]] GAME_FOLDER\n"
    "       qz-publish --check --sign-key KEY [--pkcs11-module MODULE] [--pass-file FILE|-]\n"
    "       qz-publish --area AREA --list\n"
    "       qz-publish --area AREA --serve N [--sign-key KEY [--pkcs11-module MODULE] "
    "[--pass-file FILE|-] [--valid-for D] [--statement FILE]]\n"
    "       qz-publish --area AREA --resign --sign-key KEY [--pkcs11-module MODULE] "
    "[--pass-file FILE|-] [--valid-for D] [--statement FILE]\n"
    "       qz-publish --make-statement FILE --sign-key ROOT_KEY [--pkcs11-module MODULE] "
    "[--pass-file FILE|-] --list-keys PUBLIC_KEYS --epoch N [--valid-for D]";

// Releases kept by default, the served one among them.
inline constexpr unsigned KEEP_RELEASES = 3;

// The number of --keep. Error: not a whole number of at least 1.
Result<unsigned> parse_keep(const std::string& text);

struct Options {
  std::string area;
  std::string version;
  std::string game_folder;
  std::optional<std::string> hd_folder;
  std::string hd_version;
  unsigned keep = KEEP_RELEASES;             // releases kept, the new one among them
  std::optional<SigningKeyOptions> signing;  // none: the lists are not signed
  std::optional<std::uint64_t> valid_for;    // seconds the signed lists are valid; none: always
  std::optional<std::string> statement;      // the key statement file the signed lists carry
  bool check = false;                        // only open the signing key and prove that it signs
  bool help = false;                         // --help: nothing else is read
};

// The signing key's options from --sign-key, --pass-file and --pkcs11-module as given; none without
// --sign-key. Error: --pass-file or --pkcs11-module without --sign-key.
Result<std::optional<SigningKeyOptions>> signing_options(
    const std::optional<std::string>& sign_key, const std::optional<std::string>& pass_file,
    const std::optional<std::string>& pkcs11_module);

// The seconds of --valid-for when given. Error: a wrong text, or --valid-for without a key.
Result<std::optional<std::uint64_t>> signed_validity(const std::optional<std::string>& valid_for,
                                                     bool signing);

// The key statement file of --statement when given. Error: --statement without a key.
Result<std::optional<std::string>> statement_file(const std::optional<std::string>& statement,
                                                  bool signing);

// The usage line, what the options do and which names are refused.
std::string help_text();

// Error: what is wrong with the arguments (the caller adds the usage line). A --help before any
// fault gives options with `help` set.
Result<Options> parse_options(const std::vector<std::string>& arguments);

}  // namespace qz::publish
