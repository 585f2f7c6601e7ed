// Where a publish makes its new release.
#pragma once
#include <optional>
#include <string>

#include "publish/area.h"

namespace qz::publish {

struct NewRelease {
  const Area& area;
  unsigned number = 0;
  std::string folder;              // AREA/incoming/N, where it is made
  std::optional<unsigned> served;  // the release served now, if any
};

}  // namespace qz::publish
