/*
 * Switches an area to a kept release, or signs the served one's lists again, under the area's
 * lock. The public functions take the lock and pass on to serve_locked and resign_locked, which
 * check the release, flush it and, where new signatures are needed, have it made again under a new
 * number. Both end in serve_and_prune, which switches and then removes old releases. The checks
 * and the flush come before the switch, so a failure in them leaves the area serving what it
 * served.
 */
#include "publish/serve_release.h"

#include <set>

#include "format/file_area.h"
#include "platform/fs.h"
#include "platform/single_instance.h"
#include "platform/tree.h"
#include "publish/area_serial.h"
#include "publish/flush.h"
#include "publish/list_writer.h"
#include "publish/parent_folders.h"
#include "publish/prune.h"
#include "publish/release_again.h"
#include "publish/switch_release.h"

namespace qz::publish {
namespace {

// Adds to the caller's vector, so the findings for the game and the HD pack end up in one report.
// Presence and size are compared, the file's bytes are not read. A folder found under a file's
// path counts as missing.
void add_missing(const Area& area, unsigned number, const Manifest& list,
                 std::vector<std::string>& missing) {
  for (const Entry& entry : list.files) {
    auto found = platform::metadata(platform::join(area.release(number), entry.path));
    if (!found.has_value() || found->is_directory) {
      missing.push_back(entry.path + " is missing");
    } else if (found->size != entry.size) {
      missing.push_back(entry.path + " has " + std::to_string(found->size) + " bytes, not " +
                        std::to_string(entry.size));
    }
  }
}

// A release copied in from another origin may not be on the disk yet: its lists and files, then
// its folders.
Result<void> flush_release(const Area& area, const Release& release) {
  const std::string root = area.release(release.number);
  std::vector<std::string> files;
  // A set, so a folder that many files share is flushed once.
  std::set<std::string> relative;
  const auto add = [&](const std::string& path) {
    files.push_back(platform::join(root, path));
    add_parent_folders(path, relative);
  };
  for (const std::string_view list : {GAME_LIST, GAME_LIST_GZIP}) add(std::string(list));
  for (const Entry& entry : release.game.files) add(entry.path);
  if (release.hd) {
    for (const std::string_view list : {HD_LIST, HD_LIST_GZIP}) add(std::string(list));
    for (const Entry& entry : release.hd->files) add(entry.path);
  }
  // The release's own folder is put in by name, since the set holds paths relative to it.
  std::vector<std::string> folders{root};
  for (const std::string& folder : relative) folders.push_back(platform::join(root, folder));
  return flush_files_then_folders(files, folders);
}

// Each line starts with its own line break and indent, so the text can directly follow "is not
// whole:", and no lines give an empty text.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// The serial of the lists the area serves; 0 when they are not signed, or nothing is served.
std::uint64_t served_serial(const Area& area, std::optional<unsigned> served) {
  if (!served) return 0;
  auto release = read_release(area, *served);
  return release.has_value() ? release_serial(*release) : 0;
}

// Serves release `to`, then removes old releases. Error: the switch failed, and a release made
// for it (`made_for_it`) is removed again.
Result<Served> serve_and_prune(const Area& area, unsigned to, bool made_for_it, Served done,
                               unsigned keep, const StepHook& at_step) {
  auto switched = switch_release(area, to, at_step, done.warnings);
  if (!switched.has_value()) {
    // Only a release made for this switch is removed; a kept one must outlive a failed switch. A
    // failure to remove it is ignored so that the caller gets the switch's error.
    if (made_for_it) ignore_failure(platform::remove_tree(area.release(to)));
    return switched.error();
  }
  // Runs only after a switch that worked, and adds its warnings to those of the switch in the same
  // vector.
  prune_after_switch(area, keep, to, at_step, done.warnings);
  return done;
}

Result<Served> serve_locked(const Area& area, unsigned number, const SigningAgain& signing,
                            const StepHook& at_step) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  auto release = read_release(area, number);
  if (!release.has_value()) {
    return wrap("release " + std::to_string(number) + " can't be served: ", release.error());
  }
  // Stands after read_release, so a served release with unreadable lists gives an error and not
  // this line. Nothing is flushed, switched or pruned in this case.
  if (*served == number)
    return Served{"Release " + std::to_string(number) + " is served already.\n"};
  // A release signed above what is served (one copied from the first origin) is served as it is;
  // going back to lists of a lower serial, which launchers that took the served ones refuse,
  // takes signing again.
  const bool forward =
      release->signed_lists && release_serial(*release) > served_serial(area, *served);
  // From unsigned lists, which count as serial 0, to a release signed with serial 7 is forward,
  // and no key is asked for. The way back from 7 to an unsigned release is not, and is refused
  // here when the key is missing.
  if (!forward) {
    auto fits =
        signing_fits_area(area, *served, signing.key != nullptr, signing.statement != nullptr);
    if (!fits.has_value()) return fits.error();
  }
  if (const auto missing = missing_files(area, *release); !missing.empty()) {
    return Error{"release " + std::to_string(number) + " is not whole:" + joined_lines(missing)};
  }
  // Must come before the switch: otherwise a crash of the machine could leave the area serving
  // files that never reached the disk.
  if (auto flushed = flush_release(area, *release); !flushed.has_value()) return flushed.error();
  std::string line =
      "Serving release " + std::to_string(number) + " (version " + release->game.version + ")";
  // The release is served under its own number, and a forward one keeps its signatures even when a
  // key was given. It was there before this call, so a failed switch must not remove it.
  if (forward || !signing.key) {
    return serve_and_prune(area, number, false, {line + ".\n"}, signing.keep, at_step);
  }
  // Launchers that took a newer list refuse an older serial: a release served again is signed
  // again, under a serial above every other.
  auto again = sign_as_new_release(area, *release, *served, *signing.key, signing.valid_for,
                                   at_step, signing.statement);
  if (!again.has_value()) return again.error();
  line += " as release " + std::to_string(again->number) + ", its lists signed again " +
          signing_text(again->signing);
  // The new release exists only for this switch, so it goes away again if the switch fails.
  return serve_and_prune(area, again->number, true, {line + ".\n"}, signing.keep, at_step);
}

Result<Served> resign_locked(const Area& area, const SigningAgain& signing,
                             const StepHook& at_step) {
  // The key is dereferenced further down, so its absence is refused before the area is looked at.
  if (!signing.key) return Error{"the lists can't be signed again without the signing key"};
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  // Everything below reads the number with a double dereference, which needs a served release.
  if (!*served) return Error{"nothing is served in " + area.root() + " yet"};
  auto release = read_release(area, **served);
  if (!release.has_value()) {
    return wrap("release " + std::to_string(**served) + " can't be signed again: ",
                release.error());
  }
  // Lists that carry a key statement are signed again only when a statement is given for the new
  // ones.
  if (release->stated_lists && !signing.statement) return Error{stated_area_needs_statement(area)};
  if (auto flushed = flush_release(area, *release); !flushed.has_value()) return flushed.error();
  auto again = sign_as_new_release(area, *release, *served, *signing.key, signing.valid_for,
                                   at_step, signing.statement);
  if (!again.has_value()) return again.error();
  // Names both numbers, because the same files are now served under the new one.
  const std::string line = "The lists of release " + std::to_string(**served) +
                           " are signed again, as release " + std::to_string(again->number) + ", " +
                           signing_text(again->signing) + ".\n";
  return serve_and_prune(area, again->number, true, {line}, signing.keep, at_step);
}

}  // namespace

// Looks at the game's files first, then the HD pack's, both under the same release folder.
std::vector<std::string> missing_files(const Area& area, const Release& release) {
  std::vector<std::string> missing;
  add_missing(area, release.number, release.game, missing);
  if (release.hd) add_missing(area, release.number, *release.hd, missing);
  return missing;
}

Result<Served> serve_release(const Area& area, unsigned number, const SigningAgain& signing,
                             const StepHook& at_step) {
  // The guard has two layers: an error means the lock could not be tried, an empty one that
  // another holder has it. As a local it lives until serve_locked has returned, so the checks, the
  // switch and the pruning all run under one lock.
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"a publish is at work on " + area.root()};
  return serve_locked(area, number, signing, at_step);
}

Result<Served> resign_served_release(const Area& area, const SigningAgain& signing,
                                     const StepHook& at_step) {
  // The same lock as for serve_release, so the two can't switch one area at the same time.
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"a publish is at work on " + area.root()};
  return resign_locked(area, signing, at_step);
}

}  // namespace qz::publish
