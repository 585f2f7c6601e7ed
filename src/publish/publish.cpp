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
#include "publish/flush.h"
#include "publish/gzip_text.h"
#include "publish/known_sources.h"
#include "publish/parallel.h"
#include "publish/sources.h"
#include "publish/switch_release.h"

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

// Creates a file with what `fill` writes into it, on the disk and readable by every user.
Result<void> write_shared(const std::string& path, const PieceWriter& fill) {
  auto file = platform::File::open_write(path);
  Result<void> written = file.has_value()
                             ? fill([&](std::string_view piece) { return file->write(piece); })
                             : Result<void>(file.error());
  if (written.has_value()) written = file->sync();
  if (written.has_value()) written = platform::share_for_reading(path);
  if (!written.has_value()) return wrap("can't write " + path + ": ", written.error());
  return ok();
}

Result<void> write_shared(const std::string& path, std::string_view bytes) {
  return write_shared(path, [bytes](const PieceSink& put) { return put(bytes); });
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
  return write_shared(platform::join(release, name + ".gz"),
                      [&json](const PieceSink& put) { return gzip_text(json, put); });
}

bool path_less(const Entry& a, const Entry& b) {
  return a.path < b.path;  // char_traits<char> compares unsigned bytes
}

class ReleaseBuilder {
 public:
  ReleaseBuilder(const Options& options, const StepHook& at_step, const Area& area, Sources sources,
                 std::optional<unsigned> served, unsigned number, std::optional<Signing> signing)
      : options_(options),
        at_step_(at_step),
        area_(area),
        sources_(std::move(sources)),
        served_(served),
        folder_(platform::join(area.incoming(), std::to_string(number))),
        previous_(served_entries(area, served)),
        known_(load_known_sources(area.known_sources_file())),
        signing_(signing) {}

  const std::string& folder() const { return folder_; }

  // Fills the release in incoming/ and puts it on the disk, and saves what is known of the
  // sources. Error: what failed, naming the file.
  Result<Published> build() {
    auto made = make_folders();
    if (!made.has_value()) return made.error();
    entries_.resize(sources_.files.size());
    // Links on this thread: two threads adding names to one folder wait on its lock in turn.
    std::vector<std::size_t> to_copy;
    for (std::size_t i = 0; i < sources_.files.size(); ++i) {
      if (!link_unchanged(i)) to_copy.push_back(i);
    }
    previous_.clear();
    known_.clear();
    auto filled = for_each_parallel(
        to_copy.size(), [this, &to_copy](std::size_t k) { return copy_file(to_copy[k]); });
    if (!filled.has_value()) return filled.error();
    if (auto flushed = flush_copies(to_copy); !flushed.has_value()) return flushed.error();
    auto saved = run_known_step();
    if (!saved.has_value()) return saved.error();
    auto listed = write_lists();
    if (!listed.has_value()) return listed.error();
    // The names in every folder made; the lists were flushed as they were written, and linked
    // files by the publish that copied them. Nothing else on the disk is waited for.
    auto flushed = flush_files_then_folders({}, folders_, [this] { return step(Step::Flush); });
    if (!flushed.has_value()) return flushed.error();
    return published_;
  }

 private:
  Result<void> step(Step step) const { return at_step_ ? at_step_(step) : ok(); }

  Result<void> make_folders() {
    folders_ = {area_.incoming(), folder_};
    for (const std::string& relative :
         folders_of(sources_.files, sources_.made_marker.has_value())) {
      folders_.push_back(platform::join(folder_, relative));
    }
    for (const std::string& folder : folders_) {
      auto made = step(Step::MakeFolder);
      if (made.has_value()) made = make_shared_folder(folder);
      if (!made.has_value()) return made;
    }
    return ok();
  }

  // Links the file to the served release's copy when both are known to be the same bytes.
  bool link_unchanged(std::size_t i) {
    const Source& source = sources_.files[i];
    const std::string digest = known_digest(known_, source.path, source.found);
    const auto before = previous_.find(source.path);
    if (digest.empty() || before == previous_.end() || before->second.sha256 != digest ||
        before->second.size != source.found.size || !step(Step::Link).has_value() ||
        !platform::make_hard_link(platform::join(area_.release(*served_), source.path),
                                  platform::join(folder_, source.path))
             .has_value()) {
      return false;
    }
    entries_[i] = std::move(before->second);
    ++linked_;
    return true;
  }

  // Puts the copied files on the disk, after all the copies: flushes between the copies were
  // measured slower (on a machine of 2 cores each flush's wait and wake-up takes time from them).
  Result<void> flush_copies(const std::vector<std::size_t>& copied) const {
    std::vector<std::string> files;
    files.reserve(copied.size());
    for (const std::size_t i : copied) {
      files.push_back(platform::join(folder_, sources_.files[i].path));
    }
    return flush_files_then_folders(files, {}, [this] { return step(Step::Flush); });
  }

  Result<void> copy_file(std::size_t i) {
    Source& source = sources_.files[i];
    if (auto stopped = step(Step::Copy); !stopped.has_value()) return stopped;
    const SourcePlace place = place_of(sources_, source);
    auto copied = copy_hashing(place.folder, place.relative, source.found,
                               platform::join(folder_, source.path));
    if (!copied.has_value()) return copied.error();
    entries_[i] = {source.path, copied->size, std::move(copied->sha256)};
    // What is known of the file from now on is what it was while it was read.
    source.found = copied->stamp;
    ++copied_;
    return ok();
  }

  // The records go before the lists: they only spare reading files whose digest the served list
  // confirms, so records ahead of what is served are safe, and a full disk here costs nothing
  // served.
  Result<void> run_known_step() const {
    auto saved = step(Step::SaveKnownSources);
    if (saved.has_value()) {
      saved =
          save_known_sources(area_.known_sources_file(), entries_.size(), [this](std::size_t i) {
            return KnownRecord{entries_[i].path, sources_.files[i].found, entries_[i].sha256};
          });
    }
    if (!saved.has_value())
      return wrap("can't write " + area_.known_sources_file() + ": ", saved.error());
    return ok();
  }

  // Writes the lists, which take the entries: nothing needs them after.
  Result<void> write_lists() {
    Manifest game{options_.version, {}};
    Manifest hd{options_.hd_version, {}};
    const auto hd_files = static_cast<std::size_t>(std::count_if(
        sources_.files.begin(), sources_.files.end(), [](const Source& s) { return s.hd; }));
    game.files.reserve(entries_.size() - hd_files);
    hd.files.reserve(hd_files + 1);  // and a marker made for the pack
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      (sources_.files[i].hd ? hd : game).files.push_back(std::move(entries_[i]));
    }
    // Gone for good (assigning {} would keep their room).
    std::vector<Entry>().swap(entries_);
    std::vector<Source>().swap(sources_.files);
    if (auto stopped = step(Step::WriteList); !stopped.has_value()) return stopped;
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
  const StepHook& at_step_;
  const Area& area_;
  Sources sources_;
  std::optional<unsigned> served_;
  std::string folder_;
  std::vector<std::string> folders_;  // made for the release, the release's own among them
  std::map<std::string, Entry> previous_;
  KnownSources known_;
  std::optional<Signing> signing_;
  std::vector<Entry> entries_;  // one per source, filled by the threads
  std::atomic<std::size_t> copied_{0};
  std::atomic<std::size_t> linked_{0};
  Published published_;
};

Result<Published> publish_locked(const Options& options, const StepHook& at_step, const Area& area,
                                 Sources sources, const std::optional<ListKey>& signing_key) {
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

  ReleaseBuilder builder(options, at_step, area, std::move(sources), *served, number, signing);
  auto built = builder.build();
  const std::string release = area.release(number);
  // Until the switch, a failure leaves the area as it was: the new release goes, whether it is
  // still in incoming/ or already in releases/ (where it would take the place of a kept one).
  const auto give_up = [&](const Error& error) -> Result<Published> {
    ignore_failure(platform::remove_tree(builder.folder()));
    ignore_failure(platform::remove_tree(release));
    return Error{error.text + "\nNothing was published: the area serves what it served before."};
  };
  if (!built.has_value()) return give_up(built.error());
  auto moved = run_step(at_step, Step::MoveRelease, [&] {
    auto done = make_shared_folder(area.releases());
    if (done.has_value()) done = platform::rename_replace(builder.folder(), release);
    if (done.has_value()) done = platform::sync_folder(area.releases());
    return done;
  });
  if (!moved.has_value()) return give_up(wrap("can't make " + release + ": ", moved.error()));
  // The serial is kept before any launcher can see it, so that no later publish reuses it.
  if (signing) {
    if (auto kept = keep_area_serial(area, signing->serial); !kept.has_value()) {
      return give_up(kept.error());
    }
    built->serial = signing->serial;
  }
  auto switched = switch_release(area, number, at_step, built->warnings);
  if (!switched.has_value()) return give_up(switched.error());
  built->release = number;
  auto pruned = run_step(at_step, Step::Prune, [&] {
    for (std::string& failure : area.prune(options.keep, number)) {
      built->warnings.push_back(std::move(failure));
    }
    return ok();
  });
  if (!pruned.has_value()) built->warnings.push_back(pruned.error().text);
  const std::string list = platform::join(area.served_link(), "manifest.json");
  if (const std::string why = platform::why_others_cannot_read(list); !why.empty()) {
    built->warnings.push_back("a web server running as another user can't read " + list + ": " +
                              why);
  }
  return built;
}

// Where a folder is or would be once made: the final path of its nearest existing parent
// followed by the names still to be made.
std::string final_place(const std::string& folder) {
  std::string rest;
  std::string existing = folder;
  for (;;) {
    if (auto found = platform::final_path(existing); found.has_value()) {
      return rest.empty() ? *found : platform::join(*found, rest);
    }
    const auto separator = existing.find_last_of("/\\");
    if (separator == std::string::npos || separator == 0) return folder;
    const std::string name = existing.substr(separator + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    existing.resize(separator);
  }
}

// Whether `inner` is the folder `outer` or lies under it.
bool lies_within(const std::string& inner, const std::string& outer) {
  const std::string in = final_place(inner), out = final_place(outer);
  return in.starts_with(out) &&
         (in.size() == out.size() || in[out.size()] == '/' || in[out.size()] == '\\');
}

}  // namespace

Result<Published> publish(const Options& options, const std::optional<ListKey>& signing_key,
                          const StepHook& at_step) {
  for (const auto& folder : {std::optional(options.game_folder), options.hd_folder}) {
    if (folder && lies_within(options.area, *folder)) {
      return Error{"the area " + options.area + " lies inside " + *folder +
                   ", which is published: give an area outside it"};
    }
  }
  auto sources = find_sources(options);
  if (!sources.has_value()) return sources.error();
  if (!sources->refusals.empty()) return Error{refusal_text(sources->refusals)};
  const Area area(options.area);
  // The area's own folder is the web server's to enter; the folders above it are the operator's.
  auto made = platform::create_directories(area.root());
  if (made.has_value()) made = platform::share_for_reading(area.root());
  if (!made.has_value()) return wrap("can't make " + area.root() + ": ", made.error());
  auto guard = platform::InstanceGuard::take(area.root());
  if (!guard.has_value()) return wrap("can't lock " + area.root() + ": ", guard.error());
  if (!guard->has_value()) return Error{"another publish is at work on " + area.root()};
  return publish_locked(options, at_step, area, std::move(*sources), signing_key);
}

}  // namespace qz::publish
