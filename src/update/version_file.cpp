#include "update/version_file.h"

#include "platform/fs.h"

namespace qz {

void write_version(const std::string& install_dir, const std::string& version) {
  ignore_failure(platform::write_file(platform::join(install_dir, "version.txt"), version));
}

}  // namespace qz
