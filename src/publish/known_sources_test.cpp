/*
 * Checks the saved table of source files whose digests are already known. One test saves records,
 * loads them back and looks digests up by path and file stamp; the other loads missing and damaged
 * files and expects an empty table. Both work inside a TestFolder, and found() builds the stamps
 * they compare.
 */
#include "publish/known_sources.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/test_folder.h"

namespace qz::publish {
namespace {

// The changed time defaults to 9, so two stamps differ in it only where a case passes another
// value.
platform::FileStamp found(std::uint64_t size, std::int64_t ns, std::uint64_t volume,
                          std::uint64_t id, std::int64_t changed_ns = 9) {
  platform::FileStamp entry;
  entry.size = size;
  entry.modified_ns = ns;
  entry.changed_ns = changed_ns;
  entry.volume = volume;
  entry.file_id = id;
  return entry;
}

TEST(KnownSources, SavedRecordsReadBackAndMatchOnlyTheSameFile) {
  TestFolder folder;
  const std::string file = folder.path("known-sources");
  const std::string digest(64, 'b');
  KnownSources known;
  known["a b/c.txt"] = {found(10, 1'700'000'000'123'456'789, 2049, 77), digest};
  // Zero size and a negative modified time must survive the text form too, as must the space in
  // the path above.
  known["hd/vntr-hd.txt"] = {found(0, -5, 1, 1), std::string(64, '0')};
  // Enough records for several pieces of the file.
  for (int i = 0; i < 20'000; ++i) {
    known["many/" + std::to_string(i)] = {found(i, i, 1, i), std::string(64, 'c')};
  }
  // The writer asks for records by index, which a table looked up by path doesn't offer.
  const std::vector<std::pair<std::string, KnownSource>> records(known.begin(), known.end());
  ASSERT_TRUE(save_known_sources(file, records.size(), [&](std::size_t i) {
                return KnownRecord{records[i].first, records[i].second, records[i].second.sha256};
              }).has_value());
  EXPECT_FALSE(folder.exists("known-sources.new"));
  const KnownSources read = load_known_sources(file);
  EXPECT_EQ(read, known);
  // With no records the empty callback must not be called, and the 20,002 earlier records give way
  // to the bare header line.
  ASSERT_TRUE(save_known_sources(file, 0, {}).has_value());
  EXPECT_EQ(folder.get("known-sources"), "qz-publish known sources 1\n");

  EXPECT_EQ(known_digest(read, "a b/c.txt", found(10, 1'700'000'000'123'456'789, 2049, 77)),
            digest);
  // Each stamp differs from the saved one in a single field: size, modified time (by one
  // nanosecond), volume, file id, then changed time.
  for (const auto& other : {found(11, 1'700'000'000'123'456'789, 2049, 77),
                            found(10, 1'700'000'000'123'456'790, 2049, 77),
                            found(10, 1'700'000'000'123'456'789, 2050, 77),
                            found(10, 1'700'000'000'123'456'789, 2049, 78),
                            found(10, 1'700'000'000'123'456'789, 2049, 77, 10)}) {
    EXPECT_EQ(known_digest(read, "a b/c.txt", other), "");
  }
  EXPECT_EQ(known_digest(read, "A b/c.txt", found(10, 1'700'000'000'123'456'789, 2049, 77)), "");
}

TEST(KnownSources, DamagedOrMissingFileKnowsNothing) {
  TestFolder folder;
  EXPECT_TRUE(load_known_sources(folder.path("missing")).empty());
  const std::string digest(64, 'c');
  // One fault per text: no final newline, a letter for a number, a 63-character digest, four
  // numbers instead of five, a wrong header.
  for (std::string text : {"qz-publish known sources 1\n1 2 3 4 5 " + digest + " a",  // cut
                           "qz-publish known sources 1\n1 x 3 4 5 " + digest + " a\n",
                           "qz-publish known sources 1\n1 2 3 4 5 " + digest.substr(1) + " a\n",
                           "qz-publish known sources 1\n1 2 3 4 " + digest + " a\n",
                           "other header\n1 2 3 4 5 " + digest + " a\n"}) {
    folder.put("known-sources", text);
    EXPECT_TRUE(load_known_sources(folder.path("known-sources")).empty()) << text;
  }
}

}  // namespace
}  // namespace qz::publish
