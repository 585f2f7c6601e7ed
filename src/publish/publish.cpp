#include "publish/publish.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "base/text.h"
#include "format/manifest_json.h"
#include "format/manifest_path.h"
#include "format/strict_reader.h"
#include "platform/durability.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "platform/sha256.h"
#include "platform/single_instance.h"
#include "platform/tree.h"
#include "publish/area.h"
#include "publish/area_serial.h"
#include "publish/copy_hashing.h"
#include "publish/gzip_text.h"
#include "publish/known_sources.h"
#include "publish/parallel.h"
#include "publish/sources.h"

namespace qz::publish {
namespace {

std::string refusal_text(const std::vector<Refusal>& refusals) {
  std::string text =
      std::to_string(refusals.size()) + " path(s) can't be published, and nothing was published:";
  for (const Refusal& refusal : refusals) {
    text += "\n  " + quote_path(refusal.path) + ": " + refusal.reason;
  }
  return text;
}

// The entries of the served release's lists, by path: what unchanged files can be linked to.
std::map<std::string, Entry> served_entries(const Area& area, std::optional<unsigned> served) {
  std::map<std::string, Entry> entries;
  if (!served) return entries;
  for (const char* list : {"manifest.json", "hd-manifest.json"}) {
    auto bytes = platform::read_file(platform::join(area.release(*served), list));
    if (!bytes.has_value()) continue;
    auto manifest = parse_manifest(*bytes);
    if (!manifest.has_value()) continue;
    for (Entry& entry : manifest->files) entries[entry.path] = std::move(entry);
  }
  return entries;
}

// Every folder that the paths need, parents before children.
std::set<std::string> folders_of(const std::vector<Source>& files, bool hd_marker) {
  std::set<std::string> folders;
  const auto add = [&folders](std::string_view path) {
    for (auto slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      folders.emplace(path.substr(0, slash));
    }
  };
  for (const Source& source : files) add(source.path);
  if (hd_marker) add(kHdMarker);
  return folders;
}

// Creates a file with the bytes, readable by every user.
Result<void> write_shared(const std::string& path, std::string_view bytes) {
  auto written = platform::write_file(path, bytes);
  if (written.has_value()) written = platform::share_for_reading(path);
  if (!written.has_value()) return wrap("can't write " + path + ": ", written.error());
  return ok();
}

// Makes a folder (and its parents) that every user can read and enter.
Result<void> make_shared_folder(const std::string& folder) {
  auto made = platform::create_directories(folder);
  if (made.has_value()) made = platform::share_for_reading(folder);
  if (!made.has_value()) return wrap("can't make " + folder + ": ", made.error());
  return ok();
}

// The key and serial that the lists of a signed publish are signed with.
struct Signing {
  const ListKey* key;
  std::uint64_t serial;
};

// Writes a list, signed when signing is given, and its gzip form into the release.
Result<void> write_list(const std::string& release, const std::string& name, ListKind kind,
                        const Manifest& manifest, const std::optional<Signing>& signing) {
  std::optional<ListSignature> signature;
  if (signing) {
    auto value =
        sign_list_digest(*signing->key, signed_list_digest(kind, manifest, signing->serial));
    if (!value.has_value()) return wrap("can't sign " + name + ": ", value.error());
    signature = ListSignature{signing->key->id, signing->serial, std::move(*value)};
  }
  const std::string json = manifest_json(manifest, signature);
  auto written = write_shared(platform::join(release, name), json);
  if (!written.has_value()) return written;
  return write_shared(platform::join(release, name + ".gz"), gzip_text(json));
}

bool path_less(const Entry& a, const Entry& b) {
  return a.path < b.path;  // char_traits<char> compares unsigned bytes
}

class ReleaseBuilder {
 public:
  ReleaseBuilder(const Options& options, const Area& area, Sources sources,
                 std::optional<unsigned> served, unsigned number, std::optional<Signing> signing)
      : options_(options),
        area_(area),
        sources_(std::move(sources)),
        served_(served),
        folder_(platform::join(area.incoming(), std::to_string(number))),
        previous_(served_entries(area, served)),
        known_(load_known_sources(area.known_sources_file())),
        signing_(signing) {}

  const std::string& folder() const { return folder_; }

  Result<Published> build() {
    auto made = make_folders();
    if (!made.has_value()) return made.error();
    entries_.resize(sources_.files.size());
    // Links on this thread: two threads adding names to one folder wait on its lock in turn.
    std::vector<std::size_t> to_copy;
    for (std::size_t i = 0; i < sources_.files.size(); ++i) {
      if (!link_unchanged(i)) to_copy.push_back(i);
    }
    auto filled = for_each_parallel(
        to_copy.size(), [this, &to_copy](std::size_t k) { return copy_file(to_copy[k]); });
    if (!filled.has_value()) return filled.error();
    auto listed = write_lists();
    if (!listed.has_value()) return listed.error();
    if (auto flushed = platform::flush_tree(folder_); !flushed.has_value()) {
      return wrap("can't flush " + folder_ + ": ", flushed.error());
    }
    return published_;
  }

  KnownSources known_after() const {
    KnownSources after;
    for (std::size_t i = 0; i < sources_.files.size(); ++i) {
      const Source& source = sources_.files[i];
      after[source.path] = known_source(source.found, entries_[i].sha256);
    }
    return after;
  }

 private:
  Result<void> make_folders() {
    for (const std::string& folder : {area_.incoming(), folder_}) {
      if (auto made = make_shared_folder(folder); !made.has_value()) return made;
    }
    for (const std::string& relative :
         folders_of(sources_.files, sources_.made_marker.has_value())) {
      if (auto made = make_shared_folder(platform::join(folder_, relative)); !made.has_value()) {
        return made;
      }
    }
    return ok();
  }

  // Links the file to the served release's copy when both are known to be the same bytes.
  bool link_unchanged(std::size_t i) {
    const Source& source = sources_.files[i];
    const std::string digest = known_digest(known_, source.path, source.found);
    const auto before = previous_.find(source.path);
    if (digest.empty() || before == previous_.end() || before->second.sha256 != digest ||
        before->second.size != source.found.size ||
        !platform::make_hard_link(platform::join(area_.release(*served_), source.path),
                                  platform::join(folder_, source.path))
             .has_value()) {
      return false;
    }
    entries_[i] = before->second;
    ++linked_;
    return true;
  }

  Result<void> copy_file(std::size_t i) {
    const Source& source = sources_.files[i];
    auto copied = copy_hashing(source.file, platform::join(folder_, source.path));
    if (!copied.has_value()) return copied.error();
    entries_[i] = {source.path, copied->size, copied->sha256};
    ++copied_;
    return ok();
  }

  Result<void> write_lists() {
    Manifest game{options_.version, {}};
    Manifest hd{options_.hd_version, {}};
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      (sources_.files[i].hd ? hd : game).files.push_back(entries_[i]);
    }
    if (sources_.made_marker) {
      const std::string path = platform::join(folder_, kHdMarker);
      auto written = write_shared(path, *sources_.made_marker);
      if (!written.has_value()) return written;
      platform::Sha256 hash;
      hash.update(*sources_.made_marker);
      hd.files.push_back({kHdMarker, sources_.made_marker->size(), hash.hex_digest()});
    }
    std::sort(game.files.begin(), game.files.end(), path_less);
    // The HD marker last: the launcher takes the pack as complete once it is there.
    std::sort(hd.files.begin(), hd.files.end(), [](const Entry& a, const Entry& b) {
      const bool a_marker = equals_ignoring_ascii_case(a.path, kHdMarker);
      const bool b_marker = equals_ignoring_ascii_case(b.path, kHdMarker);
      return a_marker != b_marker ? b_marker : path_less(a, b);
    });
    published_.copied = copied_;
    published_.linked = linked_;
    for (const Manifest* list : {&game, &hd}) {
      published_.files += list->files.size();
      for (const Entry& entry : list->files) published_.bytes += entry.size;
    }
    auto written = write_list(folder_, "manifest.json", ListKind::Game, game, signing_);
    if (written.has_value() && options_.hd_folder) {
      written = write_list(folder_, "hd-manifest.json", ListKind::Hd, hd, signing_);
    }
    return written;
  }

  const Options& options_;
  const Area& area_;
  Sources sources_;
  std::optional<unsigned> served_;
  std::string folder_;
  std::map<std::string, Entry> previous_;
  KnownSources known_;
  std::optional<Signing> signing_;
  std::vector<Entry> entries_;  // one per source, filled by the threads
  std::atomic<std::size_t> copied_{0};
  std::atomic<std::size_t> linked_{0};
  Published published_;
};

Result<Published> publish_locked(const Options& options, const Area& area, Sources sources,
                                 const std::optional<ListKey>& signing_key) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  std::optional<Signing> signing;
  if (signing_key) {
    auto serial = next_area_serial(area, *served);
    if (!serial.has_value()) return serial.error();
    signing = Signing{&*signing_key, *serial};
  }
  // What an earlier publish left half made is never used: it goes.
  if (auto cleared = platform::remove_tree(area.incoming()); !cleared.has_value()) {
    return wrap("can't remove " + area.incoming() + ": ", cleared.error());
  }
  auto numbers = area.release_numbers();
  if (!numbers.has_value()) return numbers.error();
  const unsigned number = std::max(numbers->empty() ? 0 : numbers->back(), served->value_or(0)) + 1;

  ReleaseBuilder builder(options, area, std::move(sources), *served, number, signing);
  auto built = builder.build();
  const auto give_up = [&](const Error& error) -> Result<Published> {
    ignore_failure(platform::remove_tree(builder.folder()));
    return error;
  };
  if (!built.has_value()) return give_up(built.error());
  const std::string release = area.release(number);
  if (auto made = make_shared_folder(area.releases()); !made.has_value()) {
    return give_up(made.error());
  }
  auto moved = platform::rename_replace(builder.folder(), release);
  if (moved.has_value()) moved = platform::sync_folder(area.releases());
  if (!moved.has_value()) return give_up(wrap("can't make " + release + ": ", moved.error()));
  if (auto saved = save_known_sources(area.known_sources_file(), builder.known_after());
      !saved.has_value()) {
    return wrap("can't write " + area.known_sources_file() + ": ", saved.error());
  }
  // The serial is kept before any launcher can see it, so that no later publish reuses it.
  if (signing) {
    if (auto kept = keep_area_serial(area, signing->serial); !kept.has_value()) return kept.error();
    built->serial = signing->serial;
  }
  if (auto switched = area.switch_to(number); !switched.has_value()) return switched.error();
  built->release = number;
  built->warnings = area.prune(options.keep, number);
  return built;
}

}  // namespace

Result<Published> publish(const Options& options, const std::optional<ListKey>& signing_key) {
  auto sources = find_sources(options);
  if (!sources.has_value()) return sources.error();
  if (!sources->refusals.empty()) return Error{refusal_text(sources->refusals)};
  const Area area(options.area);
  if (auto made = platform::create_directories(area.root()); !made.has_value()) {
    return wrap("can't make " + area.root() + ": ", made.error());
  }
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"another publish is at work on " + area.root()};
  return publish_locked(options, area, std::move(*sources), signing_key);
}

}  // namespace qz::publish
