#include "publish/serve_release.h"

#include <set>

#include "format/file_area.h"
#include "platform/fs.h"
#include "platform/single_instance.h"
#include "publish/flush.h"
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

Result<Served> serve_locked(const Area& area, unsigned number, const StepHook& at_step) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  auto release = read_release(area, number);
  if (!release.has_value()) {
    return wrap("release " + std::to_string(number) + " can't be served: ", release.error());
  }
  if (*served == number)
    return Served{"Release " + std::to_string(number) + " is served already.\n"};
  if (const auto missing = missing_files(area, *release); !missing.empty()) {
    return Error{"release " + std::to_string(number) + " is not whole:" + joined_lines(missing)};
  }
  if (release->signed_lists && *served && number < **served) {
    return Error{"release " + std::to_string(number) +
                 " has lists signed before those of release " + std::to_string(**served) +
                 ", which launchers refuse once they have the newer ones; publish its game "
                 "folder again to serve it as a new release"};
  }
  if (auto flushed = flush_release(area, *release); !flushed.has_value()) return flushed.error();
  Served done{"Serving release " + std::to_string(number) + " (version " + release->game.version +
              ").\n"};
  auto switched = switch_release(area, number, at_step, done.warnings);
  if (!switched.has_value()) return switched.error();
  return done;
}

}  // namespace

std::vector<std::string> missing_files(const Area& area, const Release& release) {
  std::vector<std::string> missing;
  add_missing(area, release.number, release.game, missing);
  if (release.hd) add_missing(area, release.number, *release.hd, missing);
  return missing;
}

Result<Served> serve_release(const Area& area, unsigned number, const StepHook& at_step) {
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"a publish is at work on " + area.root()};
  return serve_locked(area, number, at_step);
}

}  // namespace qz::publish
