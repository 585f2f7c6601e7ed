/*
 * Hands out the serials that an area's lists are signed under, and refuses a publish that would
 * take signatures or key statements away from an area serving them. A new serial comes from three
 * numbers: the one kept on disk, the highest found in the releases' signatures, and the clock. It
 * is stored and flushed before the caller gets it, so a failure later on only skips a number.
 */
#include "publish/area_serial.h"

#include <algorithm>
#include <charconv>

#include "format/list_signature.h"
#include "platform/clock.h"
#include "platform/durability.h"
#include "platform/file_system.h"
#include "platform/fs.h"
#include "publish/releases.h"

namespace qz::publish {
namespace {

std::string serial_file(const Area& area) {
  return platform::join(area.root(), "list-serial");
}

// release_serial of release N; 0 when it can't be read.
std::uint64_t release_serial(const Area& area, unsigned number) {
  auto release = read_release(area, number);
  return release.has_value() ? release_serial(*release) : 0;
}

// A present file must be digits from end to end: "12" followed by a line feed is refused. Damage
// is an error and not 0, since 0 could hide a serial already used.
Result<std::uint64_t> kept_serial(const Area& area) {
  std::uint64_t kept = 0;
  const std::string file = serial_file(area);
  if (!platform::metadata(file).has_value()) return kept;
  auto text = platform::read_file(file);
  if (!text.has_value()) return wrap("can't read " + file + ": ", text.error());
  const char* end = text->data() + text->size();
  const auto [stop, fault] = std::from_chars(text->data(), end, kept);
  if (text->empty() || fault != std::errc() || stop != end || kept > MAX_LIST_SERIAL) {
    return Error{file + " holds no serial; it must hold the last serial in decimal digits"};
  }
  return kept;
}

}  // namespace

// The two lists may carry different serials, so the higher one counts; a list whose signature
// can't be read adds nothing.
std::uint64_t release_serial(const Release& release) {
  std::uint64_t highest = 0;
  auto take = [&](const Manifest& list) {
    auto signature = read_list_signature(list.signatures);
    if (signature.has_value()) highest = std::max(highest, signature->serial);
  };
  take(release.game);
  if (release.hd) take(*release.hd);
  return highest;
}

std::uint64_t highest_release_serial(const Area& area) {
  std::uint64_t highest = 0;
  auto numbers = area.release_numbers();
  if (!numbers.has_value()) return highest;
  // Every release is looked at, since an older one signed again can carry a higher serial than the
  // newest.
  for (const unsigned number : *numbers) highest = std::max(highest, release_serial(area, number));
  return highest;
}

Result<std::uint64_t> take_area_serial(const Area& area, std::uint64_t now_milliseconds) {
  auto kept = kept_serial(area);
  if (!kept.has_value()) return kept.error();
  const std::uint64_t last = std::max(*kept, highest_release_serial(area));
  if (last >= MAX_LIST_SERIAL) return Error{"the serials of " + area.root() + " have run out"};
  // With last = 1000, a clock at 5000 gives 5000 and a clock at 900 gives 1001. The check above
  // keeps last + 1 within MAX_LIST_SERIAL, so neither the sum nor the cap can bring back a used
  // serial.
  const std::uint64_t serial = std::min(std::max(last + 1, now_milliseconds), MAX_LIST_SERIAL);
  platform::Disk disk;
  const std::string file = serial_file(area);
  auto written = platform::replace_file(disk, file, std::to_string(serial));
  if (written.has_value()) written = platform::sync_folder(area.root());
  if (!written.has_value()) return wrap("can't write " + file + ": ", written.error());
  return serial;
}

Result<Signing> signing_under_next_serial(const Area& area, const ListKey& key,
                                          std::optional<std::uint64_t> valid_for,
                                          const StepHook& at_step, const KeyStatement* statement) {
  std::uint64_t serial = 0;
  // The serial leaves the step through the captured variable; if the step fails, no Signing is
  // made.
  auto taken = run_step(at_step, Step::TakeSerial, [&]() -> Result<void> {
    auto next = take_area_serial(area, platform::unix_milliseconds_now());
    if (!next.has_value()) return next.error();
    serial = *next;
    return ok();
  });
  if (!taken.has_value()) return taken.error();
  return signing_from_now(key, serial, valid_for, statement);
}

std::string signed_area_needs_key(const Area& area) {
  return "the lists that " + area.root() +
         " serves are signed, and launchers built with list keys refuse unsigned ones: give the "
         "signing key with --sign-key";
}

std::string stated_area_needs_statement(const Area& area) {
  return "the lists that " + area.root() +
         " serves carry a key statement, and launchers built with root keys refuse lists without "
         "one: give it with --statement";
}

Result<void> signing_fits_area(const Area& area, std::optional<unsigned> served, bool signing,
                               bool stated) {
  if (!served) return ok();
  auto release = read_release(area, *served);
  if (!release.has_value()) return ok();
  // The key is asked for first: where the served lists are both signed and stated, a publish with
  // neither hears of the key before the statement.
  if (release->signed_lists && !signing) return Error{signed_area_needs_key(area)};
  if (release->stated_lists && !stated) return Error{stated_area_needs_statement(area)};
  return ok();
}

}  // namespace qz::publish
