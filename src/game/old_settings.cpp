#include "game/old_settings.h"

#include "platform/fs.h"

namespace qz {
namespace {

bool is_real_folder(const std::string& path) {
  auto meta = platform::link_metadata(path);
  return meta.has_value() && meta->is_directory && !meta->is_link;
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
                             const std::string& settings_folder) {
  if (platform::link_metadata(settings_folder).has_value()) return;
  if (!is_real_folder(old_folder)) return;
  if (auto copied = copy_tree(old_folder, settings_folder); !copied.has_value()) {
    console.err("(couldn't bring over your old settings: " + copied.error().text + ")\n");
  }
}

}  // namespace qz
