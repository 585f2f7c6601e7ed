#include "game/old_settings.h"

#include "platform/fs.h"

namespace qz {
namespace {

bool is_real_folder(const std::string& path) {
  auto meta = platform::link_metadata(path);
  return meta.has_value() && meta->is_directory && !meta->is_link;
}

// Whoever may change a folder on the way may put another folder in the place of the next one, so
// every folder from the first below the root (C:\Projects) down to the folder itself must be
// the player's or the system's alone. A folder whose permissions cannot be read is not.
bool is_guarded(const std::string& path, const ChangeCheck& only_user_or_system_may_change) {
  auto guarded = only_user_or_system_may_change(path);
  return guarded.has_value() && *guarded;
}

bool is_guarded_all_the_way(const std::string& folder,
                            const ChangeCheck& only_user_or_system_may_change) {
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  // Each part of the path that ends before a separator, but the first (the root or the drive).
  std::size_t at = folder.find_first_of("/\\");
  while (at != std::string::npos &&
         (at = folder.find_first_of("/\\", at + 1)) != std::string::npos) {
    if (!is_separator(folder[at - 1]) &&
        !is_guarded(folder.substr(0, at), only_user_or_system_may_change)) {
      return false;
    }
  }
  return is_guarded(folder, only_user_or_system_may_change);
}

// Whether everything in a folder, at any depth, is the player's or the system's alone to change;
// links are judged as themselves, not followed.
bool is_guarded_inside(const std::string& folder,
                       const ChangeCheck& only_user_or_system_may_change) {
  auto listing = platform::list_directory(folder);
  if (!listing.has_value()) return false;
  for (const auto& entry : *listing) {
    const std::string path = platform::join(folder, entry.name);
    if (!is_guarded(path, only_user_or_system_may_change)) return false;
    if (entry.is_directory && !entry.is_link &&
        !is_guarded_inside(path, only_user_or_system_may_change)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<void> copy_tree(const std::string& from, const std::string& to) {
  if (auto made = platform::create_directories(to); !made.has_value()) return made.error();
  auto listing = platform::list_directory(from);
  if (!listing.has_value()) return listing.error();
  for (const auto& entry : *listing) {
    const std::string source = platform::join(from, entry.name);
    const std::string target = platform::join(to, entry.name);
    auto copied = entry.is_directory && !entry.is_link ? copy_tree(source, target)
                                                       : platform::copy_file(source, target);
    if (!copied.has_value()) return copied;
  }
  return ok();
}

void bring_over_old_settings(Console& console, const std::string& old_folder,
                             const std::string& settings_folder,
                             const ChangeCheck& only_user_or_system_may_change) {
  if (platform::link_metadata(settings_folder).has_value()) return;
  if (!is_real_folder(old_folder)) return;
  if (!is_guarded_all_the_way(old_folder, only_user_or_system_may_change) ||
      !is_guarded_inside(old_folder, only_user_or_system_may_change)) {
    return;
  }
  if (auto copied = copy_tree(old_folder, settings_folder); !copied.has_value()) {
    console.err("(couldn't bring over your old settings: " + copied.error().text + ")\n");
  }
}

}  // namespace qz
