/*
 * Sorts the walked sources into those to link and those to copy, as indexes in the order of the
 * walk.
 */
#include "publish/release_plan.h"

namespace qz::publish {

ReleasePlan plan_release(const std::vector<Source>& files, const KnownSources& known,
                         std::map<std::string, Entry> served) {
  ReleasePlan plan;
  plan.entries.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Source& source = files[i];
    const std::string digest = known_digest(known, source.path, source.found);
    const auto before = served.find(source.path);
    if (digest.empty() || before == served.end() || before->second.sha256 != digest ||
        before->second.size != source.found.size) {
      plan.to_copy.push_back(i);
      continue;
    }
    // The map came in by value, so its entry can be moved out; a source to copy keeps an empty
    // entry.
    plan.entries[i] = std::move(before->second);
    plan.to_link.push_back(i);
  }
  return plan;
}

}  // namespace qz::publish
