// The precompressed copies of the lists that a web server sends to clients asking for gzip.
#pragma once
#include <string>
#include <string_view>

namespace qz::publish {

// The gzip form of the bytes: DEFLATE at the default level, no name, modification time 0, so the
// same list always gives the same bytes.
std::string gzip_text(std::string_view bytes);

}  // namespace qz::publish
