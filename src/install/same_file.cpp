#include "install/same_file.h"

namespace qz {

FileFacts facts_of(const std::string& path) {
  return {platform::final_path(path), platform::file_identity(path)};
}

bool is_same_file(const FileFacts& a, const FileFacts& b) {
  if (a.final_path.has_value() && b.final_path.has_value()) {
    return *a.final_path == *b.final_path;
  }
  return a.identity.has_value() && b.identity.has_value() && *a.identity == *b.identity;
}

}  // namespace qz
