#include "server/gzip_reply.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "server/fake_transport.h"

namespace qz {
namespace {

std::string gzip(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::unique_ptr<HttpReply> raw_reply(std::string body, std::optional<std::string> error = {}) {
  FakeTransport transport;
  ScriptedReply reply;
  reply.body = std::move(body);
  reply.body_error = std::move(error);
  transport.replies.push_back(std::move(reply));
  auto sent = transport.send({});
  return std::move(*sent);
}

// Reads the decoded body in pieces of the given length; the error text after what was read.
std::string read_all(HttpReply& reply, std::size_t piece) {
  std::string body;
  std::vector<char> buffer(piece);
  for (;;) {
    auto n = reply.read_body(buffer.data(), buffer.size());
    if (!n.has_value()) return body + "|" + n.error().text;
    if (*n == 0) return body;
    body.append(buffer.data(), *n);
  }
}

TEST(GzipReply, DecodesInPiecesOfAnyLengthAndDropsWhatFollowsTheData) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += std::to_string(i * 7919 % 1000);
  data += std::string(1 << 20, ' ');  // inflates far beyond one piece
  for (const std::size_t piece : {1, 7, 65536}) {
    auto reply = decode_gzip(raw_reply(gzip(data) + "trailing junk"), "https://x/y");
    EXPECT_EQ(read_all(*reply, piece), data) << piece;
  }
  // What follows is read to its end, so that a failure to receive it is reported.
  auto failing = decode_gzip(raw_reply(gzip("abc") + "junk", "https://x/y: Timed Out: no data"),
                             "https://x/y");
  EXPECT_EQ(read_all(*failing, 100), "abc|https://x/y: Timed Out: no data");
}

TEST(GzipReply, RefusesDamagedOrCutData) {
  const std::string packed = gzip(std::string(5000, 'a') + "b");
  auto cut = decode_gzip(raw_reply(packed.substr(0, packed.size() - 5)), "https://x/y");
  const std::string cut_body = read_all(*cut, 65536);
  EXPECT_EQ(cut_body.substr(cut_body.find('|')),
            "|https://x/y: Bad Encoding: the compressed data ended early");
  auto damaged =
      decode_gzip(raw_reply("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff"), "https://x/y");
  const std::string damaged_body = read_all(*damaged, 100);
  EXPECT_TRUE(damaged_body.starts_with("|https://x/y: Bad Encoding: ")) << damaged_body;
}

// Gives a body at most `piece` bytes a read, so that a member's first two bytes may come apart.
class TrickleReply final : public HttpReply {
 public:
  TrickleReply(std::string body, std::size_t piece) : body_(std::move(body)), piece_(piece) {}
  int status() const override { return 200; }
  const Headers& headers() const override { return headers_; }
  Result<std::size_t> read_body(char* buffer, std::size_t size) override {
    const std::size_t n = body_.copy(buffer, std::min(size, piece_), offset_);
    offset_ += n;
    return n;
  }

 private:
  std::string body_;
  std::size_t piece_;
  std::size_t offset_ = 0;
  Headers headers_;
};

TEST(GzipReply, DecodesEveryMemberAndDropsOnlyWhatBeginsNoMember) {
  const std::string first = "the first member\n", second(70000, 'b');
  const std::string members = gzip(first) + gzip(second);
  struct Case {
    std::string body, decoded;
  } cases[] = {
      {members, first + second},
      {members + gzip("") + "junk", first + second},
      {members + "\x1f", first + second},  // one byte that could begin a member, and the end
      {gzip(first) + std::string(8, '\0') + gzip(second), first},  // padding: no member follows
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {1, 3, 16384}) {
      auto reply = decode_gzip(std::make_unique<TrickleReply>(c.body, piece), "https://x/y");
      EXPECT_EQ(read_all(*reply, 4096), c.decoded) << c.body.size() << " in pieces of " << piece;
    }
  }
  // A later member that is cut or damaged is part of the body, not data after it.
  const std::string cut = members.substr(0, members.size() - 3);
  const std::string cut_body = read_all(*decode_gzip(raw_reply(cut), "https://x/y"), 65536);
  EXPECT_TRUE(cut_body.ends_with("|https://x/y: Bad Encoding: the compressed data ended early"))
      << cut_body.substr(cut_body.size() - 80);
  const std::string damaged = gzip(first) + "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff\xff\xff";
  EXPECT_TRUE(read_all(*decode_gzip(raw_reply(damaged), "https://x/y"), 65536)
                  .starts_with(first + "|https://x/y: Bad Encoding: "));
}

// A body of `size` bytes that counts how many of them were read.
class CountingReply final : public HttpReply {
 public:
  CountingReply(std::string start, std::uint64_t filler)
      : start_(std::move(start)), left_(filler) {}
  int status() const override { return 200; }
  const Headers& headers() const override { return headers_; }
  Result<std::size_t> read_body(char* buffer, std::size_t size) override {
    std::size_t n = start_.copy(buffer, size);
    start_.erase(0, n);
    const std::size_t fill = static_cast<std::size_t>(std::min<std::uint64_t>(size - n, left_));
    std::fill_n(buffer + n, fill, 'x');
    left_ -= fill;
    read_ += n + fill;
    return n + fill;
  }
  std::uint64_t read() const { return read_; }

 private:
  std::string start_;
  std::uint64_t left_;
  std::uint64_t read_ = 0;
  Headers headers_;
};

TEST(GzipReply, RefusesWhatFollowsTheDataPastAFewKiBAndStopsReading) {
  const std::string data = "{\"version\": \"1\", \"files\": []}";
  const std::string trailing_error =
      "|https://x/y: Bad Encoding: more than 4 KiB follow the compressed data";
  struct Case {
    std::uint64_t filler;
    std::string decoded;
  } cases[] = {
      {4096, data}, {4097, data + trailing_error}, {std::uint64_t{8} << 30, data + trailing_error}};
  for (const auto& c : cases) {
    for (const std::size_t piece : {1, 65536}) {
      auto counting = std::make_unique<CountingReply>(gzip(data), c.filler);
      const CountingReply& raw = *counting;
      auto reply = decode_gzip(std::move(counting), "https://x/y");
      EXPECT_EQ(read_all(*reply, piece), c.decoded) << c.filler << " in pieces of " << piece;
      EXPECT_LE(raw.read(), gzip(data).size() + 4097 + 16384) << c.filler;
    }
  }
}

TEST(GzipReply, RefusesABodyThatDecodesToNothingForMoreThanAMiB) {
  const std::string empty_member = gzip(""), small_member = gzip("z");
  std::string empty_members;
  while (empty_members.size() <= (std::size_t{2} << 20)) empty_members += empty_member;
  auto reply = decode_gzip(raw_reply(gzip("abc") + empty_members + gzip("def")), "https://x/y");
  EXPECT_EQ(read_all(*reply, 4096),
            "abc|https://x/y: Bad Encoding: more than 1 MiB of the body decoded to nothing");
  // Members that decode to little each are the body, however many.
  std::string small_members;
  while (small_members.size() <= (std::size_t{2} << 20)) small_members += small_member;
  auto many = decode_gzip(raw_reply(small_members), "https://x/y");
  EXPECT_EQ(read_all(*many, 4096), std::string(small_members.size() / small_member.size(), 'z'));
}

TEST(GzipReply, DecodesOnlyGzipAndXGzip) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"gzip", true},      {" X-GZip\t", true},   {"deflate", false},
      {"identity", false}, {std::nullopt, false}, {"gzip, br", false},
  };
  for (const auto& [encoding, decoded] : cases) {
    FakeTransport transport;
    ScriptedReply reply;
    if (encoding) reply.headers.emplace_back("Content-Encoding", *encoding);
    transport.replies.push_back(std::move(reply));
    EXPECT_EQ(is_gzip_encoded(**transport.send({})), decoded) << encoding.value_or("none");
  }
}

}  // namespace
}  // namespace qz
