/*
 * Streams a file through zlib in fixed-size pieces and collects the compressed bytes in a string.
 * GzipStream owns the zlib state and the output buffer; gzip_file feeds it piece by piece and then
 * finishes it once, which flushes what zlib still holds and writes the gzip trailer.
 */
#include "crash/dump_gzip.h"

#include <zlib.h>

#include <memory>
#include <vector>

#include "platform/fs.h"

namespace qz {
namespace {

constexpr int GZIP_WINDOW_BITS = 15 + 16;  // the largest window, with a gzip wrapper
constexpr int MEMORY_LEVEL = 8;            // zlib's default
constexpr int OS_UNKNOWN = 255;

class GzipStream {
 public:
  GzipStream() {
    ok_ = deflateInit2(&z_, 9, Z_DEFLATED, GZIP_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) ==
          Z_OK;
    // zlib writes the extra flags itself: 2 for level 9.
    header_.os = OS_UNKNOWN;
    // Has to come after deflateInit2 and before the first deflate call, which may write the
    // header. zlib keeps the pointer, so header_ must live and stay in place as long as the
    // stream, one reason copying is disabled.
    ok_ = ok_ && deflateSetHeader(&z_, &header_) == Z_OK;
  }
  ~GzipStream() { deflateEnd(&z_); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  bool ok() const { return ok_; }

  // Compresses bytes (flush Z_NO_FLUSH) or finishes the stream (Z_FINISH), appending to out.
  bool deflate_into(const char* bytes, std::size_t size, int flush, std::string& out) {
    // The casts only satisfy zlib's non-const input pointer; deflate does not write to the input.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z_.avail_in = static_cast<uInt>(size);
    int status;
    // A buffer filled to the brim may mean more output is waiting, so the loop goes round again;
    // finishing also goes on until zlib reports the end of the stream.
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_);
      z_.avail_out = sizeof buffer_;
      status = deflate(&z_, flush);
      // Z_BUF_ERROR is let through, since an extra round with nothing left to do returns it
      // without harm.
      if (status == Z_STREAM_ERROR) return false;
      out.append(buffer_, sizeof buffer_ - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
  }

 private:
  z_stream z_{};
  gz_header header_{};
  bool ok_ = false;
  char buffer_[DUMP_READ_BYTES];
};

}  // namespace

std::optional<std::string> gzip_file(const std::string& path, std::size_t max_output) {
  auto file = platform::File::open_read(path);
  if (!file.has_value()) return std::nullopt;
  // On the heap because the object contains a 65,536-byte buffer.
  auto stream = std::make_unique<GzipStream>();
  if (!stream->ok()) return std::nullopt;
  std::vector<char> piece(DUMP_READ_BYTES);
  std::string out;
  while (true) {
    auto got = file->read(piece.data(), piece.size());
    if (!got.has_value()) return std::nullopt;
    if (*got == 0) break;
    if (!stream->deflate_into(piece.data(), *got, Z_NO_FLUSH, out)) return std::nullopt;
    if (out.size() > max_output) return std::nullopt;
  }
  if (!stream->deflate_into(nullptr, 0, Z_FINISH, out)) return std::nullopt;
  // Finishing can release bytes that zlib had held back, so the size needs a second check.
  if (out.size() > max_output) return std::nullopt;
  return out;
}

}  // namespace qz
