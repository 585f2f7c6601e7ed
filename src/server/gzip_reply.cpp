#include "server/gzip_reply.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace qz {
namespace {

constexpr std::size_t RAW_PIECE = 16384;
constexpr int GZIP_OR_ZLIB_WINDOW = MAX_WBITS + 32;  // the header tells which

class GzipReply final : public HttpReply {
 public:
  GzipReply(std::unique_ptr<HttpReply> raw, std::string url)
      : raw_(std::move(raw)), url_(std::move(url)) {
    ready_ = inflateInit2(&z_, GZIP_OR_ZLIB_WINDOW) == Z_OK;
  }
  ~GzipReply() override {
    if (ready_) inflateEnd(&z_);
  }
  GzipReply(const GzipReply&) = delete;
  GzipReply& operator=(const GzipReply&) = delete;

  int status() const override { return raw_->status(); }
  const Headers& headers() const override { return raw_->headers(); }

  Result<std::size_t> read_body(char* buffer, std::size_t size) override {
    if (!ready_) return bad("can't set up the decoder");
    if (size == 0) return std::size_t{0};
    for (;;) {
      if (z_.avail_in > 0 && !finished_) {
        z_.next_out = reinterpret_cast<Bytef*>(buffer);
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        const int status = inflate(&z_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
          finished_ = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
          return bad(z_.msg != nullptr ? z_.msg : "damaged compressed data");
        }
        const std::size_t produced = size - z_.avail_out;
        if (produced > 0) return produced;
        if (z_.avail_in > 0 && !finished_) continue;
      }
      auto got = raw_->read_body(input_.data(), input_.size());
      if (!got.has_value()) return got;
      if (*got == 0) {
        if (!finished_) return bad("the compressed data ended early");
        return std::size_t{0};
      }
      z_.next_in = reinterpret_cast<Bytef*>(input_.data());
      z_.avail_in = static_cast<uInt>(*got);
      if (finished_) z_.avail_in = 0;  // beyond the compressed data: dropped
    }
  }

 private:
  Error bad(const std::string& what) const {
    return Error{url_ + ": Bad Encoding: " + replace_invalid_utf8(what)};
  }

  std::unique_ptr<HttpReply> raw_;
  std::string url_;
  z_stream z_{};
  bool ready_ = false;
  bool finished_ = false;
  std::vector<char> input_ = std::vector<char>(RAW_PIECE);
};

}  // namespace

bool is_gzip_encoded(const HttpReply& reply) {
  const auto encoding = find_header(reply.headers(), "content-encoding");
  if (!encoding) return false;
  std::string_view value = *encoding;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return equals_ignoring_ascii_case(value, "gzip") || equals_ignoring_ascii_case(value, "x-gzip");
}

std::unique_ptr<HttpReply> decode_gzip(std::unique_ptr<HttpReply> raw, std::string url) {
  return std::make_unique<GzipReply>(std::move(raw), std::move(url));
}

}  // namespace qz
