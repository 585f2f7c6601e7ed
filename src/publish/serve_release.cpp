#include "publish/serve_release.h"

#include "platform/durability.h"
#include "platform/fs.h"
#include "platform/single_instance.h"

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

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

Result<std::string> serve_locked(const Area& area, unsigned number) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  auto release = read_release(area, number);
  if (!release.has_value()) {
    return wrap("release " + std::to_string(number) + " can't be served: ", release.error());
  }
  if (*served == number) return "Release " + std::to_string(number) + " is served already.\n";
  if (const auto missing = missing_files(area, *release); !missing.empty()) {
    return Error{"release " + std::to_string(number) + " is not whole:" + joined_lines(missing)};
  }
  if (release->signed_lists && *served && number < **served) {
    return Error{"release " + std::to_string(number) +
                 " has lists signed before those of release " + std::to_string(**served) +
                 ", which launchers refuse once they have the newer ones; publish its game "
                 "folder again to serve it as a new release"};
  }
  // A release copied in from another origin may not be on the disk yet.
  if (auto flushed = platform::flush_tree(area.release(number)); !flushed.has_value()) {
    return wrap("can't flush " + area.release(number) + ": ", flushed.error());
  }
  if (auto switched = area.switch_to(number); !switched.has_value()) return switched.error();
  return "Serving release " + std::to_string(number) + " (version " + release->game.version +
         ").\n";
}

}  // namespace

std::vector<std::string> missing_files(const Area& area, const Release& release) {
  std::vector<std::string> missing;
  add_missing(area, release.number, release.game, missing);
  if (release.hd) add_missing(area, release.number, *release.hd, missing);
  return missing;
}

Result<std::string> serve_release(const Area& area, unsigned number) {
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"a publish is at work on " + area.root()};
  return serve_locked(area, number);
}

}  // namespace qz::publish
