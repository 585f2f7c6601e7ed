/*
 * Runs scanning, archiving and pruning on files in a test folder, then checks which files remain
 * and, for archived ones, what they hold.
 */
#include "crash/crash_folder.h"

#include <gtest/gtest.h>

#include "crash/test_support.h"

namespace qz {
namespace {

TEST(ScanCrashFolder, GroupsCrashFilesByNumberLowestFirst) {
  TestFolder folder;
  // crash-007.txt counts as 7 and so sorts before 12; the last number is the largest that fits in
  // 64 bits.
  for (const char* name : {"crash-30.txt", "crash-30.dmp", "crash-007.txt", "crash-12.dmp",
                           "crash-18446744073709551615.txt"}) {
    folder.put(name, "x");
  }
  // Names that only look like crash files, and a folder with a crash file's name.
  for (const char* name : {"crash-12.TXT", "crash-12.txt.bak", "crash-.txt", "crash-1a.txt",
                           "crash-18446744073709551616.txt", "Crash-4.txt", "crash-4.log",
                           "xcrash-4.txt", "crash--4.txt"}) {
    folder.put(name, "x");
  }
  std::filesystem::create_directories(folder.path("crash-5.txt"));

  const auto entries = scan_crash_folder(folder.path());
  // Five good files make four entries because crash-30 has both kinds. The near misses add none,
  // among them a number one above the 64-bit limit.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].number, 7u);
  EXPECT_EQ(entries[0].text_path, folder.path("crash-007.txt"));
  EXPECT_FALSE(entries[0].dump_path);
  EXPECT_EQ(entries[1].number, 12u);
  // crash-12.TXT must not fill this slot, since the extension is matched by case.
  EXPECT_FALSE(entries[1].text_path);
  EXPECT_EQ(entries[1].dump_path, folder.path("crash-12.dmp"));
  EXPECT_EQ(entries[2].number, 30u);
  EXPECT_EQ(entries[2].text_path, folder.path("crash-30.txt"));
  EXPECT_EQ(entries[2].dump_path, folder.path("crash-30.dmp"));
  EXPECT_EQ(entries[3].number, 18446744073709551615u);
}

TEST(ScanCrashFolder, MissingFolderIsEmpty) {
  TestFolder folder;
  EXPECT_TRUE(scan_crash_folder(folder.path("crashes")).empty());
}

TEST(ArchiveCrash, MovesBothFilesReplacingOlderOnes) {
  TestFolder folder;
  folder.put("crashes/crash-9.txt", "report");
  folder.put("crashes/crash-9.dmp", "dump");
  // The older report shares its name with the new one, so the move has to replace it, while the
  // dump finds nothing in its way.
  folder.put("crashes/old/crash-9.txt", "older");
  archive_crash(scan_crash_folder(folder.path("crashes")).at(0), folder.path("crashes/old"));
  EXPECT_FALSE(folder.exists("crashes/crash-9.txt"));
  EXPECT_FALSE(folder.exists("crashes/crash-9.dmp"));
  EXPECT_EQ(folder.get("crashes/old/crash-9.txt"), "report");
  EXPECT_EQ(folder.get("crashes/old/crash-9.dmp"), "dump");
}

TEST(ArchiveCrash, DeletesWhatCannotBeMoved) {
  TestFolder folder;
  folder.put("crashes/crash-9.txt", "report");
  // With a plain file at the archive folder's path, neither creating the folder nor moving into it
  // can work, which forces the fallback deletion. The scan passes over this file because its name
  // does not parse.
  folder.put("crashes/old", "a file where the archive folder should be");
  archive_crash(scan_crash_folder(folder.path("crashes")).at(0), folder.path("crashes/old"));
  EXPECT_FALSE(folder.exists("crashes/crash-9.txt"));
}

TEST(PruneArchive, KeepsTheTenHighestNumbers) {
  TestFolder folder;
  for (int n = 1; n <= 12; ++n) {
    folder.put("old/crash-" + std::to_string(n) + ".txt", "r");
    // Odd numbers get a dump too, so pruning must delete two files for entry 1 and one for entry
    // 2.
    if (n % 2 == 1) folder.put("old/crash-" + std::to_string(n) + ".dmp", "d");
  }
  // Its name does not parse, so it neither counts towards the ten nor gets deleted.
  folder.put("old/notes.txt", "kept");
  prune_archive(folder.path("old"));
  const auto left = scan_crash_folder(folder.path("old"));
  ASSERT_EQ(left.size(), 10u);
  // Twelve entries less the ten kept means 1 and 2 go, which leaves 3 as the lowest.
  EXPECT_EQ(left.front().number, 3u);
  EXPECT_FALSE(folder.exists("old/crash-1.dmp"));
  EXPECT_TRUE(folder.exists("old/crash-3.dmp"));
  EXPECT_TRUE(folder.exists("old/notes.txt"));
}

}  // namespace
}  // namespace qz
