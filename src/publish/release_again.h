// A kept release made again under a new number, its lists signed anew (carrying the key statement
// when given): what --serve and --resign
// switch to on a signed area. Edges keep a release's lists by its number, for days: lists signed
// again under an old number would reach players from an edge with their old signature, whose
// serial a launcher that took a newer list refuses. The files are linked from the kept release, so
// no byte is copied and edges, which keep files by content, fetch none of them again.
#pragma once
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "format/list_key.h"
#include "publish/area.h"
#include "publish/list_writer.h"
#include "publish/releases.h"
#include "publish/step.h"

namespace qz::publish {

struct SignedAgain {
  unsigned number = 0;  // of the new release
  Signing signing;
};

// Makes the new release in incoming/ (Step::MakeFolder, Step::Link, Step::WriteList, Step::Flush)
// under a serial taken first (Step::TakeSerial), and moves it, on the disk, into releases/
// (Step::MoveRelease). The kept release's files must be on the disk already. Error: what failed;
// nothing of the new release is left, and the area serves what it served.
Result<SignedAgain> sign_as_new_release(const Area& area, const Release& release,
                                        std::optional<unsigned> served, const ListKey& key,
                                        std::optional<std::uint64_t> valid_for,
                                        const StepHook& at_step,
                                        const KeyStatement* statement = nullptr);

}  // namespace qz::publish
