// The serials of an area's signed lists. Each signing (a publish, or a --serve or --resign that
// signs a kept release again) takes a serial that no list of the area had: above the one kept in
// AREA/list-serial, above every serial in AREA/releases (so a lost AREA/list-serial costs
// nothing), and at least the signing's time in milliseconds since 1970, so that a new area (a new
// origin, a lost disk) starts above every serial the same key signed before without being told.
// The serial is kept on the disk before anything is signed with it: a publish stopped at any step
// leaves it used, and no two lists of different content ever carry one serial.
#pragma once
#include <cstdint>

#include "base/result.h"
#include "format/list_key.h"
#include "publish/area.h"
#include "publish/list_writer.h"
#include "publish/releases.h"
#include "publish/step.h"

namespace qz::publish {

// The highest serial of a signature on a list of the release; 0 when it has none.
std::uint64_t release_serial(const Release& release);

// The highest serial of a signature in the lists of the area's releases; 0 when none is signed.
std::uint64_t highest_release_serial(const Area& area);

// Takes the next serial and keeps it in AREA/list-serial (written under a temporary name, flushed,
// renamed over the file, the area folder flushed). `now_milliseconds`: the signing's time; a
// serial above it is taken when the clock is behind the last one. Error: the kept file is damaged,
// the serials have run out, or it could not be kept.
Result<std::uint64_t> take_area_serial(const Area& area, std::uint64_t now_milliseconds);

// The signing of a publish or of lists signed again: take_area_serial at the time now, as
// Step::TakeSerial, valid for `valid_for` seconds when given, carrying the key statement when
// given.
Result<Signing> signing_under_next_serial(const Area& area, const ListKey& key,
                                          std::optional<std::uint64_t> valid_for,
                                          const StepHook& at_step,
                                          const KeyStatement* statement = nullptr);

// The refusal of a publish or --serve without a key on an area that serves signed lists.
std::string signed_area_needs_key(const Area& area);

// The same without a key statement on an area whose lists carry one.
std::string stated_area_needs_statement(const Area& area);

// An area that serves signed lists is only ever switched to signed lists again, and one whose lists
// carry a key statement to lists with a statement again. Error: one of the refusals above.
Result<void> signing_fits_area(const Area& area, std::optional<unsigned> served, bool signing,
                               bool stated);

}  // namespace qz::publish
