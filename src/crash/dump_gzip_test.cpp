/*
 * Compresses files from a test folder and unpacks the result with zlib to compare it with the
 * input, with further checks on the header bytes, the size limit and paths that cannot be read.
 */
#include "crash/dump_gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "crash/test_support.h"

namespace qz {
namespace {

// Expects exactly one complete gzip stream: zlib checks the trailer's checksum and length, and
// bytes left over after the end fail the test as well.
std::string gunzip(const std::string& gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buffer[65536];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (status == Z_OK);
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
  return out;
}

TEST(GzipFile, WritesTheFixedHeaderAndRoundTrips) {
  TestFolder folder;
  std::string dump;
  for (int i = 0; i < 20'000; ++i) dump += "thread " + std::to_string(i % 97) + " stack\n";
  dump += random_bytes(200'000);  // several read pieces, some compressible, some not
  folder.put("crash-1.dmp", dump);
  const auto gz = gzip_file(folder.path("crash-1.dmp"));
  ASSERT_TRUE(gz);
  // ID1 ID2, deflate, no flags, mtime 0, XFL 2 (level 9), OS 255.
  EXPECT_EQ(gz->substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF", 10));
  EXPECT_EQ(gunzip(*gz), dump);
}

TEST(GzipFile, EmptyFileGivesAnEmptyGzipStream) {
  TestFolder folder;
  folder.put("crash-1.dmp", "");
  const auto gz = gzip_file(folder.path("crash-1.dmp"));
  // Finishing without input still writes a header and a trailer, so the result is present even
  // though it unpacks to nothing.
  ASSERT_TRUE(gz);
  EXPECT_EQ(gunzip(*gz), "");
}

TEST(GzipFile, SendsUpToTheLimitAndNotOneByteMore) {
  TestFolder folder;
  // Random bytes hardly compress, so the output grows with the input and a small limit is passed
  // early.
  folder.put("crash-1.dmp", random_bytes(300'000));
  const auto full = gzip_file(folder.path("crash-1.dmp"));
  ASSERT_TRUE(full);
  // The limit is inclusive: the full size passes and one byte less does not. The same input and
  // settings give the same bytes, so whole results can be compared.
  EXPECT_EQ(gzip_file(folder.path("crash-1.dmp"), full->size()), full);
  EXPECT_FALSE(gzip_file(folder.path("crash-1.dmp"), full->size() - 1));
  // The limit is checked after every piece, so an early piece already ends the work.
  EXPECT_FALSE(gzip_file(folder.path("crash-1.dmp"), 1000));
}

TEST(GzipFile, MissingFileGivesNothing) {
  TestFolder folder;
  EXPECT_FALSE(gzip_file(folder.path("crash-1.dmp")));
  // A directory has a fitting name but no content to read as a file.
  std::filesystem::create_directories(folder.path("crash-2.dmp"));
  EXPECT_FALSE(gzip_file(folder.path("crash-2.dmp")));
}

}  // namespace
}  // namespace qz
