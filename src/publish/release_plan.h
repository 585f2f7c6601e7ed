// Which files of a new release are linked from the release served before and which are read and
// copied: a choice made from what the walk found, the records of the sources and the served
// lists, before the disk is touched.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "format/manifest.h"
#include "publish/known_sources.h"
#include "publish/sources.h"

namespace qz::publish {

struct ReleasePlan {
  std::vector<Entry> entries;        // one per source: filled for those to link, empty for the rest
  std::vector<std::size_t> to_link;  // sources, by index, the same bytes as the served copy
  std::vector<std::size_t> to_copy;  // the others
};

// A source is linked when its record still describes it as found and the served lists hold its
// path with the record's digest and the same size; its entry is taken from `served`.
ReleasePlan plan_release(const std::vector<Source>& files, const KnownSources& known,
                         std::map<std::string, Entry> served);

}  // namespace qz::publish
