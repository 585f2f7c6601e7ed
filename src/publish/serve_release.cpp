#include "publish/serve_release.h"

#include <set>

#include "format/file_area.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/single_instance.h"
#include "publish/area_serial.h"
#include "publish/flush.h"
#include "publish/list_writer.h"
#include "publish/switch_release.h"

namespace qz::publish {
namespace {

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
  std::set<std::string> folders{root};
  const auto add = [&](const std::string& path) {
    files.push_back(platform::join(root, path));
    for (auto slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      folders.insert(platform::join(root, path.substr(0, slash)));
    }
  };
  for (const std::string_view list : {kGameList, kGameListGzip}) add(std::string(list));
  for (const Entry& entry : release.game.files) add(entry.path);
  if (release.hd) {
    for (const std::string_view list : {kHdList, kHdListGzip}) add(std::string(list));
    for (const Entry& entry : release.hd->files) add(entry.path);
  }
  return flush_files_then_folders(files, {folders.begin(), folders.end()});
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// Signs the release's lists again under a new serial, in the release's folder, then puts them and
// the release's files on the disk. Gives how they are signed.
Result<Signing> sign_again(const Area& area, const Release& release, const ListKey& key,
                           std::optional<std::uint64_t> valid_for) {
  auto serial = take_area_serial(area, platform::unix_milliseconds_now());
  if (!serial.has_value()) return serial.error();
  const Signing signing = signing_from_now(key, *serial, valid_for);
  const std::string folder = area.release(release.number);
  auto written = write_list(folder, "manifest.json", ListKind::Game, release.game, signing);
  if (written.has_value() && release.hd) {
    written = write_list(folder, "hd-manifest.json", ListKind::Hd, *release.hd, signing);
  }
  if (written.has_value()) written = flush_release(area, release);
  if (!written.has_value()) return written.error();
  return signing;
}

Result<Served> serve_locked(const Area& area, unsigned number, const StepHook& at_step,
                            const std::optional<ListKey>& key,
                            std::optional<std::uint64_t> valid_for) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  auto release = read_release(area, number);
  if (!release.has_value()) {
    return wrap("release " + std::to_string(number) + " can't be served: ", release.error());
  }
  if (*served == number)
    return Served{"Release " + std::to_string(number) + " is served already.\n"};
  if (!key && serves_signed_lists(area, *served)) return Error{signed_area_needs_key(area)};
  if (const auto missing = missing_files(area, *release); !missing.empty()) {
    return Error{"release " + std::to_string(number) + " is not whole:" + joined_lines(missing)};
  }
  // Launchers that took a newer list refuse an older serial: a release served again is signed
  // again, under a serial above every other.
  std::string signed_again;
  if (key) {
    auto signing = sign_again(area, *release, *key, valid_for);
    if (!signing.has_value()) return signing.error();
    signed_again = ", its lists signed again " + signing_text(*signing);
  } else if (auto flushed = flush_release(area, *release); !flushed.has_value()) {
    return flushed.error();
  }
  Served done{"Serving release " + std::to_string(number) + " (version " + release->game.version +
              ")" + signed_again + ".\n"};
  auto switched = switch_release(area, number, at_step, done.warnings);
  if (!switched.has_value()) return switched.error();
  return done;
}

Result<std::string> resign_locked(const Area& area, const ListKey& key,
                                  std::optional<std::uint64_t> valid_for) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  if (!*served) return Error{"nothing is served in " + area.root() + " yet"};
  auto release = read_release(area, **served);
  if (!release.has_value()) {
    return wrap("release " + std::to_string(**served) + " can't be signed again: ",
                release.error());
  }
  auto signing = sign_again(area, *release, key, valid_for);
  if (!signing.has_value()) return signing.error();
  return "The lists of release " + std::to_string(**served) + " are signed again " +
         signing_text(*signing) + ".\n";
}

}  // namespace

std::vector<std::string> missing_files(const Area& area, const Release& release) {
  std::vector<std::string> missing;
  add_missing(area, release.number, release.game, missing);
  if (release.hd) add_missing(area, release.number, *release.hd, missing);
  return missing;
}

Result<Served> serve_release(const Area& area, unsigned number, const StepHook& at_step,
                             const std::optional<ListKey>& key,
                             std::optional<std::uint64_t> valid_for) {
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"a publish is at work on " + area.root()};
  return serve_locked(area, number, at_step, key, valid_for);
}

Result<std::string> resign_served_release(const Area& area, const ListKey& key,
                                          std::optional<std::uint64_t> valid_for) {
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"a publish is at work on " + area.root()};
  return resign_locked(area, key, valid_for);
}

}  // namespace qz::publish
