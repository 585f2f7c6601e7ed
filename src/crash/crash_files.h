// One crash entry: the number N of crash-N.txt / crash-N.dmp (a Unix time in seconds) and the
// files of that number that exist.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qz {

struct CrashFiles {
  std::uint64_t number = 0;
  std::optional<std::string> text_path;
  std::optional<std::string> dump_path;
};

}  // namespace qz
