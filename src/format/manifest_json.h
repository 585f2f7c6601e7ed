// The one form in which file lists are written: compact JSON,
// {"version":...,"files":[{"path":...,"size":...,"sha256":...},...]}.
#pragma once
#include <string>

#include "format/manifest.h"

namespace qz {

std::string manifest_json(const Manifest& manifest);

}  // namespace qz
