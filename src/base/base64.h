// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
#pragma once
#include <string>
#include <string_view>

namespace qz {

std::string base64_encode(std::string_view bytes);

}  // namespace qz
