/*
 * Builds the paths of one file area, and reads or changes which release its `files` link serves.
 * Nothing is cached: each query goes back to the file system, so an answer holds only until
 * something else changes the area. One strict rule for release names is shared by the query for
 * the served release and the listing. A switch makes a temporary link and renames it into place;
 * it is sure to outlast a power loss only once flush has succeeded after it.
 */
#include "publish/area.h"

#include <algorithm>
#include <charconv>

#include "platform/durability.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "platform/tree.h"

namespace qz::publish {
namespace {

// The whole name must be the plain decimal form, so each release has a single name: "7" gives 7,
// while "07", "0", "7.tmp" and a number too large for unsigned give none. An empty name already
// fails in from_chars, before name[0] is read.
std::optional<unsigned> release_number(std::string_view name) {
  unsigned number = 0;
  const auto [end, fault] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (fault != std::errc() || end != name.data() + name.size() || number == 0 || name[0] == '0') {
    return std::nullopt;
  }
  return number;
}

std::string_view last_name(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::string Area::served_link() const {
  return platform::join(root_, "files");
}
std::string Area::releases() const {
  return platform::join(root_, "releases");
}
std::string Area::release(unsigned number) const {
  return platform::join(releases(), std::to_string(number));
}
std::string Area::incoming() const {
  return platform::join(root_, "incoming");
}
std::string Area::known_sources_file() const {
  return platform::join(root_, "known-sources");
}

Result<std::optional<unsigned>> Area::served_release() const {
  const std::string link = served_link();
  auto own = platform::link_metadata(link);
  if (!own.has_value()) {
    // Nothing served yet when the name is missing (or the area itself is).
    auto listing = platform::list_directory(root_);
    if (!listing.has_value() ||
        std::none_of(listing->begin(), listing->end(),
                     [](const platform::DirEntry& entry) { return entry.name == "files"; })) {
      return std::optional<unsigned>();
    }
    return wrap("can't look at " + link + ": ", own.error());
  }
  const Error not_ours{link + " is not a link to a release of " + releases() +
                       "; move it away before publishing"};
  if (!own->is_link) return not_ours;
  auto target = platform::final_path(link);
  auto folder = platform::final_path(releases());
  if (!target.has_value() || !folder.has_value()) return not_ours;
  const auto number = release_number(last_name(*target));
  // Both paths are resolved, so this accepts only a target directly inside the releases folder: a
  // link to /other/7 also ends in 7, but differs from the joined path.
  if (!number || platform::join(*folder, std::to_string(*number)) != *target) return not_ours;
  return number;
}

Result<std::vector<unsigned>> Area::release_numbers() const {
  auto listing = platform::list_directory(releases());
  std::vector<unsigned> numbers;
  if (!listing.has_value()) {
    if (!platform::metadata(releases()).has_value()) return numbers;  // none yet
    return wrap("can't list " + releases() + ": ", listing.error());
  }
  for (const auto& entry : *listing) {
    if (const auto number = release_number(entry.name); number && entry.is_directory) {
      numbers.push_back(*number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

Result<void> Area::switch_to(unsigned number) const {
  const std::string link = served_link();
  const std::string fresh = link + ".new";
  ignore_failure(platform::remove_tree(fresh));  // a leftover of a publish that was stopped
  // Relative to the folder the link lies in, so the area can be moved or mounted elsewhere and the
  // link still holds.
  const std::string target = std::string("releases/") + std::to_string(number);
  if (auto made = platform::make_folder_link(target, fresh); !made.has_value()) {
    return wrap("can't make the link " + fresh + ": ", made.error());
  }
  if (auto renamed = platform::rename_replace(fresh, link); !renamed.has_value()) {
    ignore_failure(platform::remove_tree(fresh));
    return wrap("can't switch " + link + " to " + target + ": ", renamed.error());
  }
  return ok();
}

Result<void> Area::flush() const {
  return platform::sync_folder(root_);
}

}  // namespace qz::publish
