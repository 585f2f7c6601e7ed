#include "platform/tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/links.h"
#include "platform/test_folder.h"

namespace qz::platform {
namespace {

TEST(Tree, WalkGivesEveryFileBelowWithItsSizeAndIdentityAndRemoveTakesItAll) {
  TestFolder folder;
  folder.put("top/a.bin", "abc");
  folder.put("top/sub/deeper/b.bin", "");
  folder.put("top/sub/c.bin", std::string(70'000, 'c'));
  ASSERT_TRUE(create_directories(folder.path("top/empty")).has_value());
  ASSERT_TRUE(
      make_hard_link(folder.path("top/a.bin"), folder.path("top/sub/same.bin")).has_value());
  auto walked = walk_tree(folder.path("top"));
  ASSERT_TRUE(walked.has_value()) << walked.error().text;
  std::sort(walked->begin(), walked->end(),
            [](const TreeEntry& x, const TreeEntry& y) { return x.path < y.path; });
  ASSERT_EQ(walked->size(), 4u);
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"a.bin", 3}, {"sub/c.bin", 70'000}, {"sub/deeper/b.bin", 0}, {"sub/same.bin", 3}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*walked)[i].path, expected[i].first);
    EXPECT_EQ((*walked)[i].size, expected[i].second);
    EXPECT_EQ((*walked)[i].kind, TreeEntry::Kind::File);
    EXPECT_GT((*walked)[i].modified_ns, 1'500'000'000'000'000'000);
  }
  // Two names of one file are one identity; other files are not.
  EXPECT_EQ((*walked)[0].file_id, (*walked)[3].file_id);
  EXPECT_EQ((*walked)[0].volume, (*walked)[3].volume);
  EXPECT_NE((*walked)[0].file_id, (*walked)[1].file_id);

  auto missing = walk_tree(folder.path("nothing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text.rfind("can't list " + folder.path("nothing") + ": ", 0), 0u)
      << missing.error().text;

  ASSERT_TRUE(remove_tree(folder.path("top")).has_value());
  EXPECT_FALSE(folder.exists("top"));
  EXPECT_TRUE(remove_tree(folder.path("top")).has_value());  // already gone
}

// What the publisher compares: an open file's stamp is the walk's until the file changes.
TEST(Tree, AnOpenFilesStampIsTheWalksAndMovesWithTheFile) {
  TestFolder folder;
  folder.put("top/a.bin", "abc");
  auto walked = walk_tree(folder.path("top"));
  ASSERT_TRUE(walked.has_value() && walked->size() == 1u);
  auto file = File::open_read_no_follow(folder.path("top/a.bin"));
  ASSERT_TRUE(file.has_value()) << file.error().text;
  auto stamp = file->stamp();
  ASSERT_TRUE(stamp.has_value()) << stamp.error().text;
  EXPECT_EQ(*stamp, static_cast<const FileStamp&>(walked->front()));
  {
    auto more = File::open_append(folder.path("top/a.bin"));
    ASSERT_TRUE(more.has_value() && more->write("def").has_value());
  }
  auto grown = file->stamp();
  ASSERT_TRUE(grown.has_value());
  EXPECT_EQ(grown->size, 6u);
  EXPECT_EQ(grown->file_id, stamp->file_id);
  EXPECT_NE(*grown, *stamp);
}

}  // namespace
}  // namespace qz::platform
