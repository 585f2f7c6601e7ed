// The file area that qz-publish fills and a web server serves:
//   AREA/files           a symbolic link to the release being served, replaced in one rename
//   AREA/releases/N      complete, flushed releases, numbered from 1: the lists and every file
//   AREA/incoming/N      the release being built; never served, removed by the next publish
//   AREA/known-sources   what is known of the published files (known_sources.h)
//   AREA/served-until    when each release stopped being served (served_until.h)
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace qz::publish {

class Area {
 public:
  explicit Area(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }
  std::string served_link() const;
  std::string releases() const;
  std::string release(unsigned number) const;
  std::string incoming() const;
  std::string known_sources_file() const;

  // The number of the release that AREA/files points at; none before the first publish. Error
  // when AREA/files is anything but a link to a release (the publisher never replaces that).
  Result<std::optional<unsigned>> served_release() const;

  // The numbers of the releases in AREA/releases, ascending.
  Result<std::vector<unsigned>> release_numbers() const;

  // Points AREA/files at the release: a new link under a temporary name takes the name in one
  // rename, so a reader finds the old release or the new one, never neither.
  // Not flushed: see flush().
  Result<void> switch_to(unsigned number) const;

  // Puts the switch on the disk (the area folder's names).
  Result<void> flush() const;

 private:
  std::string root_;
};

}  // namespace qz::publish
