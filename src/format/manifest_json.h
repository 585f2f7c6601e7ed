// The one form in which file lists are written: compact JSON,
// {"version":...,"files":[{"path":...,"size":...,"sha256":...},...]}, with the member
// "signature" last when the list is signed, after "key_statement" when it carries one.
#pragma once
#include <optional>
#include <string>

#include "format/key_statement.h"
#include "format/list_signature.h"
#include "format/manifest.h"

namespace qz {

std::string manifest_json(const Manifest& manifest,
                          const std::optional<ListSignature>& signature = std::nullopt,
                          const KeyStatement* statement = nullptr);

}  // namespace qz
