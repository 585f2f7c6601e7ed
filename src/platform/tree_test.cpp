#include "platform/tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/folder_attributes.h"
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
  auto held = HeldFolder::open(folder.path("top"));
  ASSERT_TRUE(held.has_value()) << held.error().text;
  auto walked = held->walk();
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

  auto missing = HeldFolder::open(folder.path("nothing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text.rfind("can't list " + folder.path("nothing") + ": ", 0), 0u)
      << missing.error().text;

  held = std::move(missing);  // lets the folder go: Windows removes a held folder only once closed
  ASSERT_TRUE(remove_tree(folder.path("top")).has_value());
  EXPECT_FALSE(folder.exists("top"));
  EXPECT_TRUE(remove_tree(folder.path("top")).has_value());  // already gone
}

// What the publisher compares: an open file's stamp is the walk's until the file changes.
TEST(Tree, AnOpenFilesStampIsTheWalksAndMovesWithTheFile) {
  TestFolder folder;
  folder.put("top/sub/a.bin", "abc");
  auto held = HeldFolder::open(folder.path("top"));
  ASSERT_TRUE(held.has_value());
  auto walked = held->walk();
  ASSERT_TRUE(walked.has_value() && walked->size() == 1u);
  auto file = held->open_file("sub/a.bin");
  ASSERT_TRUE(file.has_value()) << file.error().text;
  auto stamp = file->stamp();
  ASSERT_TRUE(stamp.has_value()) << stamp.error().text;
  EXPECT_EQ(*stamp, static_cast<const FileStamp&>(walked->front()));
  {
    auto more = File::open_append(folder.path("top/sub/a.bin"));
    ASSERT_TRUE(more.has_value() && more->write("def").has_value());
  }
  auto grown = file->stamp();
  ASSERT_TRUE(grown.has_value());
  EXPECT_EQ(grown->size, 6u);
  EXPECT_EQ(grown->file_id, stamp->file_id);
  EXPECT_NE(*grown, *stamp);
}

// Files are opened through the folder held since the walk, whatever its path names since, and a
// folder on the way that became a file is refused naming it.
TEST(Tree, FilesAreOpenedWithinTheHeldFolderAndNoFolderOnTheWayIsRefused) {
  TestFolder folder;
  folder.put("top/sub/deeper/a.bin", "the walk's");
  folder.put("other/sub/deeper/a.bin", "another folder's");
  auto held = HeldFolder::open(folder.path("top"));
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(rename_replace(folder.path("top"), folder.path("moved")).has_value());
  ASSERT_TRUE(rename_replace(folder.path("other"), folder.path("top")).has_value());
  {
    auto file = held->open_file("sub/deeper/a.bin");
    ASSERT_TRUE(file.has_value()) << file.error().text;
    char bytes[32];
    auto n = file->read(bytes, sizeof bytes);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(std::string(bytes, *n), "the walk's");
  }  // closed: Windows removes an open file's folder only once the file is closed

  ASSERT_TRUE(remove_tree(folder.path("moved/sub/deeper")).has_value());
  folder.put("moved/sub/deeper", "a file now");
  auto refused = held->open_file("sub/deeper/a.bin");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, std::string("sub/deeper") + NOT_A_FOLDER_ON_THE_WAY);
  EXPECT_FALSE(held->open_file("sub/missing.bin").has_value());
}

// What Windows gives a junction or a directory symbolic link on the way (a folder with the
// reparse-point attribute) is never entered; a plain folder, whatever else it is marked, is.
TEST(Tree, OnWindowsAFolderOnTheWayIsEnteredOnlyWhenItIsNoReparsePoint) {
  struct Case {
    std::uint32_t attributes;
    bool entered;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0x10, true},              // a folder
           {0x10 | 0x1 | 0x2, true},  // read-only, hidden
           {0x10 | 0x400, false},     // a junction, a directory link, a redirected folder
           {0x10 | 0x400 | 0x2000, false},
           {0x20, false},          // a file
           {0x20 | 0x400, false},  // a file link
       }) {
    EXPECT_EQ(may_enter_folder(c.attributes), c.entered) << std::hex << c.attributes;
  }
}

}  // namespace
}  // namespace qz::platform
