#include "publish/release_commit.h"

#include <algorithm>

#include "base/text.h"
#include "format/file_area.h"
#include "platform/durability.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "publish/flush.h"
#include "publish/known_sources.h"
#include "publish/shared_files.h"

namespace qz::publish {
namespace {

bool path_less(const Entry& a, const Entry& b) {
  return a.path < b.path;  // char_traits<char> compares unsigned bytes
}

// The records go before the lists: they only spare reading files whose digest the served list
// confirms, so records ahead of what is served are safe, and a full disk here costs nothing
// served.
Result<void> save_records(const Area& area, const Sources& sources, const ReleasePlan& plan,
                          const StepHook& at_step) {
  const std::string file = area.known_sources_file();
  auto saved = run_step(at_step, Step::SaveKnownSources, [&] {
    return save_known_sources(file, plan.entries.size(), [&](std::size_t i) {
      return KnownRecord{plan.entries[i].path, sources.files[i].found, plan.entries[i].sha256};
    });
  });
  if (!saved.has_value()) return wrap("can't write " + file + ": ", saved.error());
  return ok();
}

// The game's list and the HD pack's, which take the entries.
struct Lists {
  Manifest game;
  Manifest hd;
};

Lists split_lists(const Options& options, std::vector<Source>& sources,
                  std::vector<Entry>& entries) {
  Lists lists{{options.version, {}}, {options.hd_version, {}}};
  const auto hd_files = static_cast<std::size_t>(
      std::count_if(sources.begin(), sources.end(), [](const Source& s) { return s.hd; }));
  lists.game.files.reserve(entries.size() - hd_files);
  lists.hd.files.reserve(hd_files + 1);  // and a marker made for the pack
  for (std::size_t i = 0; i < entries.size(); ++i) {
    (sources[i].hd ? lists.hd : lists.game).files.push_back(std::move(entries[i]));
  }
  // Gone for good (assigning {} would keep their room).
  std::vector<Entry>().swap(entries);
  std::vector<Source>().swap(sources);
  return lists;
}

// Writes the HD marker that the HD folder lacks, and lists it.
Result<void> write_marker(const std::string& folder, const std::string& content, Manifest& hd) {
  auto written = write_shared(platform::join(folder, HD_MARKER), content);
  if (!written.has_value()) return written;
  platform::Sha256 hash;
  hash.update(content);
  hd.files.push_back({std::string(HD_MARKER), content.size(), hash.hex_digest()});
  return ok();
}

void sort_lists(Lists& lists) {
  std::sort(lists.game.files.begin(), lists.game.files.end(), path_less);
  // The HD marker last: the launcher takes the pack as complete once it is there.
  std::sort(lists.hd.files.begin(), lists.hd.files.end(), [](const Entry& a, const Entry& b) {
    const bool a_marker = equals_ignoring_ascii_case(a.path, HD_MARKER);
    const bool b_marker = equals_ignoring_ascii_case(b.path, HD_MARKER);
    return a_marker != b_marker ? b_marker : path_less(a, b);
  });
}

void count_files(const Lists& lists, Published& published) {
  for (const Manifest* list : {&lists.game, &lists.hd}) {
    published.files += list->files.size();
    for (const Entry& entry : list->files) published.bytes += entry.size;
  }
}

}  // namespace

Result<Published> commit_release(const NewRelease& release, const Options& options,
                                 const std::optional<Signing>& signing, Sources sources,
                                 ReleasePlan plan, const Filled& filled, const StepHook& at_step) {
  if (auto saved = save_records(release.area, sources, plan, at_step); !saved.has_value()) {
    return saved.error();
  }
  Lists lists = split_lists(options, sources.files, plan.entries);
  if (auto stopped = run_step(at_step, Step::WriteList, [] { return ok(); });
      !stopped.has_value()) {
    return stopped.error();
  }
  if (sources.made_marker) {
    auto written = write_marker(release.folder, *sources.made_marker, lists.hd);
    if (!written.has_value()) return written.error();
  }
  sort_lists(lists);
  Published published;
  published.copied = filled.copied;
  published.linked = filled.linked;
  count_files(lists, published);
  auto written = write_list(release.folder, GAME_LIST, ListKind::Game, lists.game, signing);
  if (written.has_value() && options.hd_folder) {
    written = write_list(release.folder, HD_LIST, ListKind::Hd, lists.hd, signing);
  }
  if (!written.has_value()) return written.error();
  // The names in every folder made; the lists were flushed as they were written, and linked
  // files by the publish that copied them. Nothing else on the disk is waited for.
  auto flushed = flush_files_then_folders({}, filled.folders, [&at_step] {
    return run_step(at_step, Step::Flush, [] { return ok(); });
  });
  if (!flushed.has_value()) return flushed.error();
  if (auto moved = move_release(release, at_step); !moved.has_value()) return moved.error();
  return published;
}

}  // namespace qz::publish
