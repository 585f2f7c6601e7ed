// The least that a publish which flushes only its own files pays for durability, for
// bench/publish_bench.py: flushes every file, then every folder, under FOLDER through qz-publish's
// own flush step, as if a publish had just copied them there.
//
//   flush_copy FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "publish/flush.h"

namespace {

struct Tree {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

qz::Result<void> walk(const std::string& folder, Tree& tree) {
  auto entries = qz::platform::list_directory(folder);
  if (!entries.has_value()) return entries.error();
  tree.folders.push_back(folder);
  for (const auto& entry : *entries) {
    if (entry.is_link) continue;  // a publish copies none, and flushing one would reach outside
    const auto path = qz::platform::join(folder, entry.name);
    if (!entry.is_directory) {
      tree.files.push_back(path);
      continue;
    }
    auto walked = walk(path, tree);
    if (!walked.has_value()) return walked;
  }
  return qz::ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: flush_copy FOLDER\n");
    return 2;
  }
  Tree tree;
  auto done = walk(argv[1], tree);
  if (done.has_value()) done = qz::publish::flush_files_then_folders(tree.files, tree.folders);
  if (!done.has_value()) {
    std::fprintf(stderr, "flush_copy: %s\n", done.error().text.c_str());
    return 1;
  }
  return 0;
}
