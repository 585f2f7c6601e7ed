// What the kept releases of a file area hold, for operators who list them and switch between them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "format/manifest.h"
#include "publish/area.h"

namespace qz::publish {

struct Release {
  unsigned number = 0;
  Manifest game;
  std::optional<Manifest> hd;   // when the release has an HD pack
  std::uint64_t made_unix = 0;  // when its game list was written
  bool signed_lists = false;    // the game list carries a signature member
  bool stated_lists = false;    // the game list carries a key statement member
};

// Reads release N's lists: the one reader of a kept release, for a publish (the entries it links
// to, the serial it follows), --list and --serve. Error: a list that is missing or unreadable,
// named.
Result<Release> read_release(const Area& area, unsigned number);

// The text of --list: a line for each release, oldest first, the served one marked.
Result<std::string> list_releases(const Area& area);

}  // namespace qz::publish
