// Which paths a file area may not publish: those the launcher refuses, and those a player's
// Windows cannot hold as a file of its own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qz::publish {

// A path of the area ("/" between names) and why it is refused.
struct Refusal {
  std::string path;
  std::string reason;
  bool operator==(const Refusal&) const = default;
};

// Why one path cannot be published on its own, or "" when it can: not valid UTF-8, a name that
// Windows cannot hold (a device name, a trailing dot or space, a character Windows forbids or
// reads as a separator, a control character), a path the launcher refuses (one that leaves the
// install folder, a device, the launcher's own files, a short-name shape), or a letter-case
// variant of the launcher's own program file.
std::string path_refusal(std::string_view path);

// The refusals of a whole set of paths: path_refusal of each, and the paths that share a name on
// Windows with another one (differing only in letter case, or a file in the place of another
// one's folder; of two such paths the later in byte order is refused), and the paths that are
// another's name with ".part", where the launcher downloads it. Sorted by path.
std::vector<Refusal> refuse_paths(std::vector<std::string> paths);

}  // namespace qz::publish
