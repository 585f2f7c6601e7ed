// Times the update step's parts that have no standard tool to compare with on their own, for
// bench/update_bench.py:
//
//   update_timer read LIST        reads a file list from a file; prints the number of entries
//   update_timer plan DIR LIST    plans DIR against the list (already read); prints the seconds
//                                 that planning took and the number of entries to fetch
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "update/plan.h"
#include "update/strict_reader.h"

namespace {

qz::Result<qz::Manifest> read_list(const std::string& path) {
  auto text = qz::platform::read_file(path);
  if (!text.has_value()) return text.error();
  return qz::parse_manifest(*text);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "update_timer: %s\n", text.c_str());
  return 1;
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
    const auto started = std::chrono::steady_clock::now();
    auto plan = qz::plan_files(argv[2], list->files);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!plan.has_value()) return fail(plan.error().text);
    std::printf("%.6f %zu\n", took.count(), plan->size());
    return 0;
  }
  return fail("usage: update_timer read LIST | update_timer plan DIR LIST");
}
