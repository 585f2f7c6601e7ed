// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
#pragma once
#include <string>
#include <string_view>

#include "base/result.h"

namespace qz {

std::string base64_encode(std::string_view bytes);

// The bytes of a text in that form, which must be exact: length a multiple of four, only the
// alphabet, "=" only as the padding at the end, and no bits set in the padding (so that each
// byte string has one text). Error: "not base64".
Result<std::string> base64_decode(std::string_view text);

}  // namespace qz
