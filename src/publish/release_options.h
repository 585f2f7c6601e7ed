// The command lines that look at an area's releases instead of publishing:
//   qz-publish --area AREA --list
//   qz-publish --area AREA --serve N [--keep N] [--sign-key KEY [--pkcs11-module MODULE]
//              [--pass-file F] [--valid-for D] [--statement FILE]]
//   qz-publish --area AREA --resign [--keep N] --sign-key KEY [...]
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "publish/options.h"
#include "publish/signing_key.h"

namespace qz::publish {

struct ReleaseCommand {
  std::string area;
  std::optional<unsigned> serve;             // none: --list or --resign
  bool resign = false;                       // sign the served release's lists again
  std::optional<SigningKeyOptions> signing;  // --serve and --resign sign a release's lists again
  std::optional<std::uint64_t> valid_for;    // seconds the lists signed again are valid
  unsigned keep = KEEP_RELEASES;             // releases kept after --serve and --resign
  std::optional<std::string> statement;      // the key statement file the lists carry
};

// None when the arguments hold neither --list nor --serve (they are a publish's). Error: what is
// wrong with them (the caller adds the usage line).
std::optional<Result<ReleaseCommand>> parse_release_command(
    const std::vector<std::string>& arguments);

}  // namespace qz::publish
