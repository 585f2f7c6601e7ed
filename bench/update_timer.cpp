// Times the update step's parts that have no standard tool to compare with on their own, and
// prepares what the whole-start benchmark needs, for bench/update_bench.py:
//
//   update_timer read LIST          reads a file list from a file; prints the number of entries
//   update_timer plan DIR LIST      plans DIR against the list (already read); prints the seconds
//                                   that planning took and the number of entries to fetch
//   update_timer record DIR COUNT   stores COUNT records in path order for DIR's state.json, as
//                                   a first install does, and checkpoints as the run's end does;
//                                   then replaces every 100th record, as an update does, and
//                                   checkpoints again; prints the seconds that the first and the
//                                   last 2,000 records took and those of the two checkpoints
//   update_timer lookup DIR LIST    asks for the metadata of every file of the list in DIR, once
//                                   through the planning's reader and once path by path; prints
//                                   the seconds of each (the first pass over the files warms the
//                                   system's caches and is not counted)
//   update_timer login DIR NAME PASSWORD
//                                   stores a login in DIR as the launcher does after one
#include <chrono>
#include <cstdio>
#include <string>

#include "account/credentials.h"
#include "format/strict_reader.h"
#include "platform/file_system.h"
#include "platform/fs.h"
#include "update/plan.h"
#include "update/state_file.h"

namespace {

using Clock = std::chrono::steady_clock;

qz::Result<qz::Manifest> read_list(const std::string& path) {
  auto text = qz::platform::read_file(path);
  if (!text.has_value()) return text.error();
  return qz::parse_manifest(*text);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "update_timer: %s\n", text.c_str());
  return 1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string record_path(std::size_t i) {
  char path[32];
  std::snprintf(path, sizeof path, "d%03zu/f%06zu.bin", i / 1000, i);
  return path;
}

// Seconds that the end-of-run checkpoint of the state took.
double timed_checkpoint(qz::StateFile& state) {
  const auto started = Clock::now();
  state.checkpoint();
  return seconds_since(started);
}

int record(const std::string& dir, std::size_t count) {
  constexpr std::size_t WINDOW = 2000;
  constexpr std::size_t UPDATE_EVERY = 100;
  qz::platform::Disk disk;
  qz::StateFile state(disk, qz::system_timing(), dir);
  const std::string digest(64, 'e');
  double first = 0;
  auto window_start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    if (i == count - WINDOW) window_start = Clock::now();
    state.store(record_path(i), qz::Known{4096, 1700000000 + i, digest});
    if (i + 1 == WINDOW) first = seconds_since(window_start);
  }
  const double last = seconds_since(window_start);
  const double after_install = timed_checkpoint(state);
  // An update: every 100th file replaced, then its run's checkpoint.
  for (std::size_t i = 0; i < count; i += UPDATE_EVERY) {
    state.store(record_path(i), qz::Known{4096, 1800000000 + i, std::string(64, 'f')});
  }
  std::printf("%.6f %.6f %.6f %.6f\n", first, last, after_install, timed_checkpoint(state));
  return 0;
}

// Seconds that ask(path) took for every file of the list; every file must be there.
template <class Ask>
qz::Result<double> time_lookups(const std::vector<qz::Entry>& files, Ask ask) {
  const auto started = Clock::now();
  for (const auto& file : files) {
    if (!ask(file.path).has_value()) return qz::Error{"no metadata for " + file.path};
  }
  return seconds_since(started);
}

int lookup(const std::string& dir, const std::string& list_path) {
  auto list = read_list(list_path);
  if (!list.has_value()) return fail(list.error().text);
  const auto one_by_one = [&dir](const std::string& path) {
    return qz::platform::metadata(qz::platform::join(dir, path));
  };
  const auto through_reader = [&list, &dir]() {
    qz::platform::MetadataReader reader(dir);
    return time_lookups(list->files,
                        [&reader](const std::string& path) { return reader.metadata(path); });
  };
  auto warm = time_lookups(list->files, one_by_one);
  auto read = through_reader();
  auto asked = time_lookups(list->files, one_by_one);
  for (const auto* took : {&warm, &read, &asked}) {
    if (!took->has_value()) return fail(took->error().text);
  }
  std::printf("%.6f %.6f\n", *read, *asked);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "read" && argc == 3) {
    auto list = read_list(argv[2]);
    if (!list.has_value()) return fail(list.error().text);
    std::printf("%zu\n", list->files.size());
    return 0;
  }
  if (command == "plan" && argc == 4) {
    auto list = read_list(argv[3]);
    if (!list.has_value()) return fail(list.error().text);
    const auto started = Clock::now();
    auto plan = qz::plan_files(argv[2], list->files);
    const double took = seconds_since(started);
    if (!plan.has_value()) return fail(plan.error().text);
    std::printf("%.6f %zu\n", took, plan->size());
    return 0;
  }
  if (command == "record" && argc == 4 && std::stoul(argv[3]) >= 2000) {
    return record(argv[2], std::stoul(argv[3]));
  }
  if (command == "lookup" && argc == 4) return lookup(argv[2], argv[3]);
  if (command == "login" && argc == 5) {
    qz::platform::Disk disk;
    auto named = qz::save_account_name(disk, argv[2], argv[3]);
    if (!named.has_value()) return fail(named.error().text);
    return qz::save_password(disk, argv[2], argv[4]) ? 0 : fail("can't store the password");
  }
  return fail(
      "usage: update_timer read LIST | plan DIR LIST | record DIR COUNT | lookup DIR LIST | "
      "login DIR NAME PASSWORD");
}
