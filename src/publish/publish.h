// One publish: a game folder (and an HD folder) made a new release of the file area and switched
// in, or nothing served changes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/list_key.h"
#include "publish/list_writer.h"
#include "publish/options.h"
#include "publish/step.h"

namespace qz::publish {

struct Published {
  unsigned release = 0;
  std::size_t files = 0;  // in both lists
  std::uint64_t bytes = 0;
  std::size_t copied = 0;  // read, hashed and copied into the release
  std::size_t linked = 0;  // unchanged, linked from the release served before
  // What went wrong after the switch (the new release is served all the same): a flush of the
  // area folder that failed, old releases that could not be removed, an area the web server's
  // user cannot read.
  std::vector<std::string> warnings;
  std::optional<Signing> signing;  // how the lists are signed, when they are
};

// Signs both lists with the key, when one is given, under the area's next serial (area_serial.h),
// taken before anything else changes; with a key statement (checked to name the key) the lists
// carry it and are signed under its epoch. An area that serves signed lists is refused without a
// key. Error: the refused paths, one line each with its reason, or what failed, naming the file.
// After an error the area serves what it served before.
Result<Published> publish(const Options& options,
                          const std::optional<ListKey>& signing_key = std::nullopt,
                          const StepHook& at_step = {}, const KeyStatement* statement = nullptr);

}  // namespace qz::publish
