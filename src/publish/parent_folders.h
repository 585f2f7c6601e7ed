// The folders that a release's files lie in.
#pragma once
#include <set>
#include <string>
#include <string_view>

namespace qz::publish {

// Adds every folder that the list path (names joined by "/") lies in, relative to the release,
// to `folders`: sorted there, so that parents come before children.
void add_parent_folders(std::string_view path, std::set<std::string>& folders);

}  // namespace qz::publish
