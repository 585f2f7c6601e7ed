// Puts what qz-publish wrote on the disk, and nothing else: its own files, then the folders that
// name them. Other programs' writes are not waited for.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace qz::publish {

// Flushes the files, then the folders, many at once: each flush waits for the disk, and a file
// system joins flushes that wait at once into one journal commit. `before_each` runs before each
// flush and may fail it. Error: the first failure, naming the file or folder.
Result<void> flush_files_then_folders(const std::vector<std::string>& files,
                                      const std::vector<std::string>& folders,
                                      const std::function<Result<void>()>& before_each = {});

}  // namespace qz::publish
