#include "server/gzip_reply.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace qz {
namespace {

constexpr std::size_t RAW_PIECE = 16384;
// What may follow the last member (a proxy's padding, a stray line end); more is refused, so that
// a server cannot keep a reader busy after the data.
constexpr std::size_t TRAILING_LIMIT = 4096;
// Raw bytes read in a row without a decoded byte (gzip headers, empty members); more is refused.
// A member's header holds at most 64 KiB of extra field and a name and a comment.
constexpr std::size_t IDLE_LIMIT = std::size_t{1} << 20;
constexpr int GZIP_OR_ZLIB_WINDOW = MAX_WBITS + 32;  // the header tells which

// Decodes member after member (a gzip body may hold several, RFC 1952 2.2: "cat a.gz b.gz", or a
// parallel compressor's output); after the last, whatever does not begin as a gzip member is read
// and dropped, up to TRAILING_LIMIT bytes.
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
      switch (stage_) {
        case Stage::Member: {
          if (z_.avail_in > 0) {
            auto produced = inflate_into(buffer, size);
            if (!produced.has_value() || *produced > 0) return produced;
            if (stage_ != Stage::Member || z_.avail_in > 0) continue;
          }
          auto got = refill();
          if (!got.has_value()) return got;
          if (*got == 0) return bad("the compressed data ended early");
          continue;
        }
        case Stage::BetweenMembers: {
          if (z_.avail_in < GZIP_MAGIC.size()) {
            auto got = refill();
            if (!got.has_value()) return got;
            if (*got == 0) return std::size_t{0};  // a byte or none after the last member
            continue;
          }
          const std::string_view next(reinterpret_cast<const char*>(z_.next_in), GZIP_MAGIC.size());
          if (next == GZIP_MAGIC && inflateReset2(&z_, MAX_WBITS + 16) == Z_OK) {
            stage_ = Stage::Member;
          } else {
            stage_ = Stage::Trailing;
            trailing_ = z_.avail_in;
            z_.avail_in = 0;
          }
          continue;
        }
        case Stage::Trailing: {  // not compressed data: read to the end and dropped
          if (trailing_ > TRAILING_LIMIT) return bad("more than 4 KiB follow the compressed data");
          // Reading stops at the first byte beyond the limit.
          auto got = raw_->read_body(input_.data(),
                                     std::min(input_.size(), TRAILING_LIMIT - trailing_ + 1));
          if (!got.has_value() || *got == 0) return got;
          trailing_ += *got;
          continue;
        }
      }
    }
  }

 private:
  enum class Stage { Member, BetweenMembers, Trailing };
  static constexpr std::string_view GZIP_MAGIC = "\x1f\x8b";

  // Inflates what is on hand into the caller's buffer; notes the end of a member.
  Result<std::size_t> inflate_into(char* buffer, std::size_t size) {
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    const uInt room = z_.avail_out;
    const int status = inflate(&z_, Z_NO_FLUSH);
    if (z_.avail_out < room) idle_ = 0;
    if (status == Z_STREAM_END) {
      stage_ = Stage::BetweenMembers;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return bad(z_.msg != nullptr ? z_.msg : "damaged compressed data");
    }
    return std::size_t{room - z_.avail_out};
  }

  // Reads more of the raw body after the bytes not yet decoded; gives how many came (0 at its
  // end).
  Result<std::size_t> refill() {
    if (idle_ > IDLE_LIMIT) return bad("more than 1 MiB of the body decoded to nothing");
    if (z_.avail_in > 0) std::memmove(input_.data(), z_.next_in, z_.avail_in);
    auto got = raw_->read_body(input_.data() + z_.avail_in, input_.size() - z_.avail_in);
    if (!got.has_value()) return got;
    z_.next_in = reinterpret_cast<Bytef*>(input_.data());
    z_.avail_in += static_cast<uInt>(*got);
    idle_ += *got;
    return got;
  }

  Error bad(const std::string& what) const {
    return Error{url_ + ": Bad Encoding: " + replace_invalid_utf8(what)};
  }

  std::unique_ptr<HttpReply> raw_;
  std::string url_;
  z_stream z_{};
  bool ready_ = false;
  Stage stage_ = Stage::Member;
  std::size_t trailing_ = 0;  // bytes after the last member, dropped so far
  std::size_t idle_ = 0;      // raw bytes read since the last decoded byte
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
