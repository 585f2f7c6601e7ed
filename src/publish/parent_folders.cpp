/*
 * Cuts the path before each slash: "a/b/c.bin" adds "a" and "a/b", "c.bin" adds nothing.
 */
#include "publish/parent_folders.h"

namespace qz::publish {

void add_parent_folders(std::string_view path, std::set<std::string>& folders) {
  for (auto slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    folders.emplace(path.substr(0, slash));
  }
}

}  // namespace qz::publish
