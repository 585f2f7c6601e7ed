// The command lines that look at an area's releases instead of publishing:
//   qz-publish --area AREA --list
//   qz-publish --area AREA --serve N
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace qz::publish {

struct ReleaseCommand {
  std::string area;
  std::optional<unsigned> serve;  // none: --list
};

// None when the arguments hold neither --list nor --serve (they are a publish's). Error: what is
// wrong with them (the caller adds the usage line).
std::optional<Result<ReleaseCommand>> parse_release_command(
    const std::vector<std::string>& arguments);

}  // namespace qz::publish
