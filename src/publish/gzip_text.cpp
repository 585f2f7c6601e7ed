/*
 * Compresses a text already in memory to gzip and hands it on through one reused buffer, so `put`
 * must be done with each piece before it returns.
 */
#include "publish/gzip_text.h"

#include <zlib.h>

#include <string>

namespace qz::publish {
namespace {

constexpr std::size_t OUTPUT_PIECE = 256 << 10;

}  // namespace

Result<void> gzip_text(std::string_view bytes, const PieceSink& put) {
  z_stream stream{};
  // 15 + 16: the largest window, with a gzip header and trailer.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string piece(OUTPUT_PIECE, '\0');
  Result<void> given = ok();
  int state = Z_OK;
  while (state == Z_OK && given.has_value()) {  // until Z_STREAM_END: each round has room
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    state = deflate(&stream, Z_FINISH);
    // With 200000 bytes of room left, the piece is 262144 - 200000 = 62144 bytes long.
    given = put(std::string_view(piece).substr(0, piece.size() - stream.avail_out));
  }
  // Reached when `put` fails too, since that only ends the loop, so zlib's state is freed either
  // way.
  deflateEnd(&stream);
  return given;
}

}  // namespace qz::publish
