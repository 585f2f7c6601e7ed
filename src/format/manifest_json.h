// The one form in which file lists are written: compact JSON,
// {"version":...,"files":[{"path":...,"size":...,"sha256":...},...]}, with the member
// "signature" last when the list is signed.
#pragma once
#include <optional>
#include <string>

#include "format/list_signature.h"
#include "format/manifest.h"

namespace qz {

std::string manifest_json(const Manifest& manifest,
                          const std::optional<ListSignature>& signature = std::nullopt);

}  // namespace qz
