// The precompressed copies of the lists that a web server sends to clients asking for gzip.
#pragma once
#include <functional>
#include <string_view>

#include "base/result.h"

namespace qz::publish {

// Takes the next piece of a file's bytes.
using PieceSink = std::function<Result<void>(std::string_view piece)>;
// Writes a file's bytes through the sink, a piece at a time.
using PieceWriter = std::function<Result<void>(const PieceSink& put)>;

// Gives the gzip form of the bytes to `put` in pieces, as it is made (never held whole): DEFLATE
// at the default level, no name, modification time 0, so the same list always gives the same
// bytes. Error: the first that `put` gives.
Result<void> gzip_text(std::string_view bytes, const PieceSink& put);

}  // namespace qz::publish
