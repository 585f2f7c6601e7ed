#include "publish/release_plan.h"

#include <gtest/gtest.h>

namespace qz::publish {
namespace {

// A file is linked only when its record still describes it and the served list holds the same
// digest and size under its path; every other file is read and copied.
TEST(ReleasePlan, LinksOnlyFilesWhoseRecordAndServedEntryBothStillHold) {
  const std::string digest(64, 'a');
  platform::FileStamp stamp;
  stamp.size = 5;
  stamp.modified_ns = 100;
  stamp.file_id = 7;
  platform::FileStamp touched = stamp;
  touched.modified_ns = 101;
  const std::vector<Source> files = {{"same.bin", stamp},         {"touched.bin", touched},
                                     {"unknown.bin", stamp},      {"not-served.bin", stamp},
                                     {"other-digest.bin", stamp}, {"other-size.bin", stamp},
                                     {"hd/same.bin", stamp, true}};
  KnownSources known;
  for (const Source& file : files) {
    if (file.path != "unknown.bin") known[file.path] = {stamp, digest};
  }
  std::map<std::string, Entry> served;
  for (const Source& file : files) {
    if (file.path != "not-served.bin") served[file.path] = {file.path, 5, digest};
  }
  served["other-digest.bin"].sha256 = std::string(64, 'b');
  served["other-size.bin"].size = 6;

  const ReleasePlan plan = plan_release(files, known, served);
  EXPECT_EQ(plan.to_link, (std::vector<std::size_t>{0, 6}));
  EXPECT_EQ(plan.to_copy, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(plan.entries.size(), files.size());
  EXPECT_EQ(plan.entries[0], (Entry{"same.bin", 5, digest}));
  EXPECT_EQ(plan.entries[6], (Entry{"hd/same.bin", 5, digest}));
  EXPECT_EQ(plan.entries[1], Entry{});

  EXPECT_EQ(plan_release(files, known, {}).to_link, std::vector<std::size_t>{});  // nothing served
}

}  // namespace
}  // namespace qz::publish
