// Files and folders that a publish makes in the area: on the disk, and readable by every user, so
// that a web server running as another user serves them.
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"
#include "publish/gzip_text.h"

namespace qz::publish {

// Creates a file with what `fill` writes into it, flushed. Error: "can't write " + the path + ": "
// + what failed.
Result<void> write_shared(const std::string& path, const PieceWriter& fill);
Result<void> write_shared(const std::string& path, std::string_view bytes);

// Makes a folder (and its parents). Error: "can't make " + the folder + ": " + system text.
Result<void> make_shared_folder(const std::string& folder);

}  // namespace qz::publish
