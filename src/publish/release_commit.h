// The end of making a release: what is known of its sources saved, its lists written (signed when
// a key is given), its folders flushed, and the release moved from incoming/ into releases/, whole
// and on the disk before anything can point at it.
#pragma once
#include <optional>

#include "base/result.h"
#include "publish/list_writer.h"
#include "publish/new_release.h"
#include "publish/options.h"
#include "publish/publish.h"
#include "publish/release_fill.h"
#include "publish/release_plan.h"
#include "publish/sources.h"
#include "publish/step.h"

namespace qz::publish {

// Takes the sources and the entries: nothing needs them after. Gives what the release holds (its
// files, bytes, copies and links). Error: what failed, naming the file.
Result<Published> commit_release(const NewRelease& release, const Options& options,
                                 const std::optional<Signing>& signing, Sources sources,
                                 ReleasePlan plan, const Filled& filled, const StepHook& at_step);

}  // namespace qz::publish
