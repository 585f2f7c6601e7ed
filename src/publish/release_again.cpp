/*
 * Builds the new release in a folder under incoming/ and moves it into releases/ only once it is
 * complete. The serial and the release number are settled first; then folders, hard links, lists
 * and a flush follow in that order, each stopping the work at its first error. A failure at any
 * point after the number is known goes through one cleanup that removes both places the release
 * could be.
 */
#include "publish/release_again.h"

#include <set>
#include <string>
#include <vector>

#include "format/file_area.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "platform/tree.h"
#include "publish/area_serial.h"
#include "publish/flush.h"
#include "publish/new_release.h"
#include "publish/parent_folders.h"
#include "publish/shared_files.h"

namespace qz::publish {
namespace {

// The pointers refer into the release, so it must outlive the result and its lists must not change
// meanwhile.
std::vector<const Entry*> files_of(const Release& release) {
  std::vector<const Entry*> files;
  for (const Entry& entry : release.game.files) files.push_back(&entry);
  if (release.hd) {
    for (const Entry& entry : release.hd->files) files.push_back(&entry);
  }
  return files;
}

// The release's own folder and every folder its files need, parents first.
std::vector<std::string> folders_of(const NewRelease& made,
                                    const std::vector<const Entry*>& files) {
  // The set drops folders that several files share, and sorts a parent before its children: "a"
  // comes before "a/b".
  std::set<std::string> relative;
  for (const Entry* entry : files) add_parent_folders(entry->path, relative);
  std::vector<std::string> folders{made.area.incoming(), made.folder};
  for (const std::string& folder : relative) folders.push_back(platform::join(made.folder, folder));
  return folders;
}

Result<void> fill(const NewRelease& made, const Release& release, const Signing& signing,
                  const StepHook& at_step) {
  const auto files = files_of(release);
  const auto folders = folders_of(made, files);
  for (const std::string& folder : folders) {
    auto done = run_step(at_step, Step::MakeFolder, [&] { return make_shared_folder(folder); });
    if (!done.has_value()) return done;
  }
  // Links are made from the folder of the old number; a failed link ends the work here, with no
  // fallback to copying as in fill_release.
  const std::string kept = made.area.release(release.number);
  for (const Entry* entry : files) {
    const std::string link = platform::join(made.folder, entry->path);
    auto done = run_step(at_step, Step::Link, [&] {
      return platform::make_hard_link(platform::join(kept, entry->path), link);
    });
    if (!done.has_value()) return wrap("can't link " + link + ": ", done.error());
  }
  // Both lists count as one step, and the HD list is tried only after the game list is written.
  auto written = run_step(at_step, Step::WriteList, [&] {
    auto done = write_list(made.folder, GAME_LIST, ListKind::Game, release.game, signing);
    if (done.has_value() && release.hd) {
      done = write_list(made.folder, HD_LIST, ListKind::Hd, *release.hd, signing);
    }
    return done;
  });
  if (!written.has_value()) return written;
  // No files are passed, since the linked ones must be on the disk beforehand; only the folders,
  // which hold the new names, need flushing.
  return flush_files_then_folders(
      {}, folders, [&at_step] { return run_step(at_step, Step::Flush, [] { return ok(); }); });
}

}  // namespace

Result<SignedAgain> sign_as_new_release(const Area& area, const Release& release,
                                        std::optional<unsigned> served, const ListKey& key,
                                        std::optional<std::uint64_t> valid_for,
                                        const StepHook& at_step, const KeyStatement* statement) {
  // Nothing below gives the serial back if a later step fails.
  auto signing = signing_under_next_serial(area, key, valid_for, at_step, statement);
  if (!signing.has_value()) return signing.error();
  auto number = next_release_number(area, served);
  if (!number.has_value()) return number.error();
  const NewRelease made{area, *number, platform::join(area.incoming(), std::to_string(*number)),
                        served};
  const SignedAgain done{*number, *signing};
  auto filled = fill(made, release, done.signing, at_step);
  if (filled.has_value()) filled = move_release(made, at_step);
  if (!filled.has_value()) {
    // The move may have failed before or after the folder changed place, so both paths are
    // removed. Failures here are ignored so that the caller gets the first error.
    ignore_failure(platform::remove_tree(made.folder));
    ignore_failure(platform::remove_tree(area.release(*number)));
    return filled.error();
  }
  return done;
}

}  // namespace qz::publish
