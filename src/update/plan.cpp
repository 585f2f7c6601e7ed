#include "update/plan.h"

#include "platform/fs.h"
#include "update/manifest_path.h"
#include "update/state.h"

namespace qz {
namespace {

bool is_in_place(const std::string& install_dir, const Entry& entry, const State& state) {
  const auto file = platform::metadata(platform::join(install_dir, entry.path));
  if (!file.has_value() || file->size != entry.size) return false;
  const auto known = state.find(entry.path);
  return known != state.end() && known->second.size == file->size &&
         known->second.modified == file->modified_unix && known->second.sha256 == entry.sha256;
}

}  // namespace

Result<std::vector<Entry>> plan_files(const std::string& install_dir,
                                      const std::vector<Entry>& entries) {
  const State state = load_state(install_dir);
  std::vector<Entry> plan;
  for (const Entry& entry : entries) {
    if (!check_manifest_path(entry.path)) return Error{refused_path_text(entry.path)};
    if (!is_in_place(install_dir, entry, state)) plan.push_back(entry);
  }
  return plan;
}

}  // namespace qz
