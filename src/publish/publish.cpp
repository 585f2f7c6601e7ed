#include "publish/publish.h"

#include <algorithm>
#include <map>

#include "format/file_area.h"
#include "format/manifest_path.h"
#include "platform/durability.h"
#include "platform/fs.h"
#include "platform/single_instance.h"
#include "platform/tree.h"
#include "publish/area.h"
#include "publish/area_serial.h"
#include "publish/known_sources.h"
#include "publish/new_release.h"
#include "publish/prune.h"
#include "publish/release_commit.h"
#include "publish/release_fill.h"
#include "publish/release_plan.h"
#include "publish/releases.h"
#include "publish/sources.h"
#include "publish/switch_release.h"

namespace qz::publish {
namespace {

std::string refusal_text(const std::vector<Refusal>& refusals) {
  std::string text =
      std::to_string(refusals.size()) + " path(s) can't be published, and nothing was published:";
  for (const Refusal& refusal : refusals) {
    text += "\n  " + quote_path(refusal.path) + ": " + refusal.reason;
  }
  return text;
}

// The entries of the served release's lists, by path: what unchanged files can be linked to. A
// release that cannot be read gives none: every file is copied.
std::map<std::string, Entry> served_entries(const Area& area, std::optional<unsigned> served) {
  std::map<std::string, Entry> entries;
  if (!served) return entries;
  auto release = read_release(area, *served);
  if (!release.has_value()) return entries;
  for (Entry& entry : release->game.files) entries[entry.path] = std::move(entry);
  if (release->hd) {
    for (Entry& entry : release->hd->files) entries[entry.path] = std::move(entry);
  }
  return entries;
}

// How a signed publish signs its lists: under a serial taken and kept before anything is signed
// with it. An area that serves signed lists (with a key statement) is only ever switched to such
// lists again.
Result<std::optional<Signing>> signing_of(const Options& options, const Area& area,
                                          std::optional<unsigned> served,
                                          const std::optional<ListKey>& key,
                                          const KeyStatement* statement, const StepHook& at_step) {
  auto fits = signing_fits_area(area, served, key.has_value(), statement != nullptr);
  if (!fits.has_value()) return fits.error();
  if (!key) return std::optional<Signing>();
  auto signing = signing_under_next_serial(area, *key, options.valid_for, at_step, statement);
  if (!signing.has_value()) return signing.error();
  return std::optional<Signing>(*signing);
}

// Makes the release in incoming/ after its plan and moves it into releases/.
Result<Published> make_release(const NewRelease& release, const Options& options,
                               const std::optional<Signing>& signing, Sources sources,
                               const StepHook& at_step) {
  ReleasePlan plan =
      plan_release(sources.files, load_known_sources(release.area.known_sources_file()),
                   served_entries(release.area, release.served));
  auto filled = fill_release(release, sources, plan, at_step);
  if (!filled.has_value()) return filled.error();
  return commit_release(release, options, signing, std::move(sources), std::move(plan), *filled,
                        at_step);
}

// What is said after the switch: old releases kept or that could not be removed, an area the web
// server's user cannot read.
void prune_and_check(const Area& area, const Options& options, const StepHook& at_step,
                     Published& published) {
  prune_after_switch(area, options.keep, published.release, at_step, published.warnings);
  const std::string list = platform::join(area.served_link(), GAME_LIST);
  if (const std::string why = platform::why_others_cannot_read(list); !why.empty()) {
    published.warnings.push_back("a web server running as another user can't read " + list + ": " +
                                 why);
  }
}

Result<Published> publish_locked(const Options& options, const StepHook& at_step, const Area& area,
                                 Sources sources, const std::optional<ListKey>& signing_key,
                                 const KeyStatement* statement) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  auto signing = signing_of(options, area, *served, signing_key, statement, at_step);
  if (!signing.has_value()) return signing.error();
  auto number = next_release_number(area, *served);
  if (!number.has_value()) return number.error();
  const NewRelease release{area, *number, platform::join(area.incoming(), std::to_string(*number)),
                           *served};
  auto made = make_release(release, options, *signing, std::move(sources), at_step);
  auto switched = made.has_value() ? switch_release(area, *number, at_step, made->warnings)
                                   : Result<void>(made.error());
  if (!switched.has_value()) {
    // Until the switch, a failure leaves the area as it was: the new release goes, whether it is
    // still in incoming/ or already in releases/ (where it would take the place of a kept one).
    ignore_failure(platform::remove_tree(release.folder));
    ignore_failure(platform::remove_tree(area.release(*number)));
    return Error{switched.error().text +
                 "\nNothing was published: the area serves what it served before."};
  }
  made->release = *number;
  made->signing = *signing;
  prune_and_check(area, options, at_step, *made);
  return made;
}

// Where a folder is or would be once made: the final path of its nearest existing parent
// followed by the names still to be made.
std::string final_place(const std::string& folder) {
  std::string rest;
  std::string existing = folder;
  for (;;) {
    if (auto found = platform::final_path(existing); found.has_value()) {
      return rest.empty() ? *found : platform::join(*found, rest);
    }
    const auto separator = existing.find_last_of("/\\");
    if (separator == std::string::npos || separator == 0) return folder;
    const std::string name = existing.substr(separator + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    existing.resize(separator);
  }
}

// Whether `inner` is the folder `outer` or lies under it.
bool lies_within(const std::string& inner, const std::string& outer) {
  const std::string in = final_place(inner), out = final_place(outer);
  return in.starts_with(out) &&
         (in.size() == out.size() || in[out.size()] == '/' || in[out.size()] == '\\');
}

}  // namespace

Result<Published> publish(const Options& options, const std::optional<ListKey>& signing_key,
                          const StepHook& at_step, const KeyStatement* statement) {
  for (const auto& folder : {std::optional(options.game_folder), options.hd_folder}) {
    if (folder && lies_within(options.area, *folder)) {
      return Error{"the area " + options.area + " lies inside " + *folder +
                   ", which is published: give an area outside it"};
    }
  }
  auto sources = find_sources(options);
  if (!sources.has_value()) return sources.error();
  if (!sources->refusals.empty()) return Error{refusal_text(sources->refusals)};
  const Area area(options.area);
  // The area's own folder is the web server's to enter; the folders above it are the operator's.
  auto made = platform::create_directories(area.root());
  if (made.has_value()) made = platform::share_for_reading(area.root());
  if (!made.has_value()) return wrap("can't make " + area.root() + ": ", made.error());
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"another publish is at work on " + area.root()};
  return publish_locked(options, at_step, area, std::move(*sources), signing_key, statement);
}

}  // namespace qz::publish
