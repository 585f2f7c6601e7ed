#include "update/plan.h"

#include <algorithm>
#include <numeric>

#include "format/manifest_path.h"
#include "format/strict_reader.h"
#include "platform/fs.h"

namespace qz {
namespace {

// What "state.json" says about one entry of the list.
struct Recorded {
  bool present = false;
  bool same_digest = false;  // the record's digest text is the entry's
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
};

// The record of each entry. "state.json" is read as it is parsed and each record is matched to
// the entries of its path at once: only what planning needs is kept, whatever else the state
// holds. An unreadable state counts as none.
std::vector<Recorded> recorded_for(const std::string& install_dir,
                                   const std::vector<Entry>& entries) {
  std::vector<Recorded> recorded(entries.size());
  auto file = platform::File::open_read(platform::join(install_dir, "state.json"));
  if (!file.has_value()) return recorded;
  const auto by_path = [&entries](std::size_t a, std::size_t b) {
    return entries[a].path < entries[b].path;
  };
  std::vector<std::size_t> order(entries.size());  // entries in path order, the state's order
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!std::is_sorted(order.begin(), order.end(), by_path)) {
    std::stable_sort(order.begin(), order.end(), by_path);
  }
  auto next = order.begin();  // records mostly come in path order: look there first
  const auto take = [&](const std::string& path, const Known& known) {
    if (next == order.end() || entries[*next].path != path) {
      next = std::lower_bound(
          order.begin(), order.end(), path,
          [&entries](std::size_t i, const std::string& p) { return entries[i].path < p; });
    }
    for (; next != order.end() && entries[*next].path == path; ++next) {
      const Entry& entry = entries[*next];
      recorded[*next] = {true, known.sha256 == entry.sha256, known.size, known.modified};
    }
  };
  auto read = read_state_records(
      [&file](char* buffer, std::size_t size) { return file->read(buffer, size); }, take);
  if (!read.has_value()) return std::vector<Recorded>(entries.size());
  return recorded;
}

// A recorded file whose length and last-write second are unchanged is trusted without reading.
bool is_in_place(platform::MetadataReader& files, const Entry& entry, const Recorded& record) {
  if (!record.present || !record.same_digest || record.size != entry.size) return false;
  const auto file = files.metadata(entry.path);
  return file.has_value() && file->size == entry.size && file->modified_unix == record.modified;
}

}  // namespace

Result<std::vector<Entry>> plan_files(const std::string& install_dir,
                                      const std::vector<Entry>& entries) {
  const auto refused = refused_paths(
      entries.size(), [&entries](std::size_t i) -> std::string_view { return entries[i].path; });
  if (!refused.empty()) return Error{refused_path_text(entries[refused.front().index].path)};
  const std::vector<Recorded> recorded = recorded_for(install_dir, entries);
  platform::MetadataReader files(install_dir);
  std::vector<Entry> plan;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!is_in_place(files, entries[i], recorded[i])) plan.push_back(entries[i]);
  }
  return plan;
}

}  // namespace qz
