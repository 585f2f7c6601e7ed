/*
 * Runs installs in a test folder and looks at what is left: which names exist, what they hold and
 * what load_state() reads back. An install test puts down a ".part" file, builds DurableInstalls
 * over the folder, opens the part and gives its handle to install_file(). After an ordinary
 * install, settle() comes before the content or the state is read, as the handle and the record
 * are with DurableInstalls until then. FaultyFileSystem takes the place of Disk where a rename
 * must be refused, a read-only mark set or the order of calls seen; FakeTiming lists the pauses
 * asked for.
 */
#include "update/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/faulty_file_system.h"
#include "platform/file_system.h"
#include "platform/fs.h"
#include "platform/syserror.h"
#include "platform/test_folder.h"
#include "update/fake_timing.h"

namespace qz {
namespace {

// A ".part" file open as the download leaves it.
std::unique_ptr<platform::AppendFile> part(platform::FileSystem& files, const std::string& path) {
  // The result is used unchecked, so the test must have put the file down first. Ownership of the
  // open handle goes on to install_file(), which renames through it.
  auto file = files.open_append(path);
  return std::move(*file);
}

TEST(InstallFile, RenamesIntoPlaceAndRecordsBesideEarlierRecords) {
  TestFolder folder;
  platform::Disk disk;
  // Put down before DurableInstalls is built, so that the earlier record is there whenever the
  // state is read. It must survive the install below.
  folder.put("state.json", state_json({{"old", {1, 2, "o"}}}));
  FakeTiming timing;
  DurableInstalls installs(disk, timing, folder.path());
  const Entry entry{"d/new.bin", 3, "n"};
  const std::string target = install_target(folder.path(), entry);
  EXPECT_EQ(target, folder.path("d/new.bin"));
  folder.put("d/new.bin.part", "abc");  // the target does not exist yet
  // With no target yet, whatever remove() gives is ignored, so a first install takes the same path
  // as a replacement.
  ASSERT_TRUE(install_file(disk, timing, folder.path(), entry, part(disk, target + ".part"), target,
                           installs)
                  .has_value());
  EXPECT_FALSE(folder.exists("d/new.bin.part"));
  // The file stays open for writing until its batch ends; on Windows a reader that shares no
  // writing cannot open it before then.
  ASSERT_TRUE(installs.settle().has_value());
  EXPECT_EQ(folder.get("d/new.bin"), "abc");
  // The record holds the last-write second that the disk gave the file, which the test cannot know
  // beforehand and so reads back.
  const auto file = platform::metadata(folder.path("d/new.bin"));
  const State expected{{"old", {1, 2, "o"}}, {"d/new.bin", {3, file->modified_unix, "n"}}};
  EXPECT_EQ(load_state(folder.path()), expected);

  folder.put("d/new.bin.part", "abcd");  // a replacement
  // The same `installs` goes on after a settle(). The digests "n" and "m" are plain labels:
  // install_file() hashes nothing itself and passes on what the entry says.
  ASSERT_TRUE(install_file(disk, timing, folder.path(), {"d/new.bin", 4, "m"},
                           part(disk, target + ".part"), target, installs)
                  .has_value());
  ASSERT_TRUE(installs.settle().has_value());
  EXPECT_EQ(folder.get("d/new.bin"), "abcd");
  EXPECT_EQ(load_state(folder.path()).at("d/new.bin").sha256, "m");
}

// The names move in this order: ".new.part" becomes ".new", the running launcher replaces the
// leftover ".old", and ".new" takes the launcher's name. Three different contents show which file
// ended where.
TEST(InstallFile, SwapsTheLauncherThroughNewAndOld) {
  TestFolder folder;
  platform::FaultyFileSystem files;
  FakeTiming timing;
  folder.put("Vantorra.exe", "running");
  folder.put("Vantorra.exe.old", "older");
  DurableInstalls installs(files, timing, folder.path());
  const Entry entry{"Vantorra.exe", 5, "v"};
  const std::string target = install_target(folder.path(), entry);
  EXPECT_EQ(target, folder.path("Vantorra.exe.new"));
  folder.put("Vantorra.exe.new.part", "fresh");
  ASSERT_TRUE(install_file(files, timing, folder.path(), entry, part(files, target + ".part"),
                           target, installs)
                  .has_value());
  // Can be read before the settle() below, because install_file() settles the launcher's bytes
  // itself before the swap. Only its record is stored after that.
  EXPECT_EQ(folder.get("Vantorra.exe"), "fresh");
  EXPECT_EQ(folder.get("Vantorra.exe.old"), "running");
  EXPECT_FALSE(folder.exists("Vantorra.exe.new"));
  ASSERT_TRUE(installs.settle().has_value());
  // The launcher's size comes from the metadata of the file now in place, not from the entry: 5
  // bytes for "fresh", where "running" would give 7.
  EXPECT_EQ(load_state(folder.path()).at("Vantorra.exe").size, 5u);
  // Runnable before it takes the launcher's name, so that the next start works.
  const auto made_runnable =
      std::find(files.calls.begin(), files.calls.end(), "make_runnable " + target);
  // The text must match the recorded form of a call exactly, with full paths on both sides of the
  // arrow.
  const auto swapped = std::find(files.calls.begin(), files.calls.end(),
                                 "rename " + target + " -> " + folder.path("Vantorra.exe"));
  EXPECT_LT(made_runnable, swapped);
  // Needed beside the comparison above: were the swap missing from the calls, `swapped` would be
  // the end iterator and any make_runnable found would still come before it.
  EXPECT_NE(swapped, files.calls.end());
}

// Windows refuses to delete or replace a file with the read-only mark (Wine lets the replace
// through): the mark goes first, without the pauses for a held file.
TEST(InstallFile, ReplacesReadOnlyFilesAtOnce) {
  TestFolder folder;
  platform::FaultyFileSystem files;
  FakeTiming timing;
  DurableInstalls installs(files, timing, folder.path());
  folder.put("data/a.bin", "old");
  folder.put("data/a.bin.part", "new");
  // The mark is on the target, not on the part file. remove() clears it, and rename_over_removed()
  // relies on that, as it clears nothing itself.
  files.read_only.insert(folder.path("data/a.bin"));
  ASSERT_TRUE(install_file(files, timing, folder.path(), {"data/a.bin", 3, "n"},
                           part(files, folder.path("data/a.bin.part")), folder.path("data/a.bin"),
                           installs)
                  .has_value());
  ASSERT_TRUE(installs.settle().has_value());
  EXPECT_EQ(folder.get("data/a.bin"), "new");

  // The launcher that was copied from a read-only download, and the one moved aside before it.
  folder.put("Vantorra.exe", "running");
  folder.put("Vantorra.exe.old", "older");
  folder.put("Vantorra.exe.new.part", "fresh");
  // An assignment, so the set starts afresh for the second half. Both names are the goal of a
  // rename in the swap: ".old" when the running launcher moves aside, then the launcher's own
  // name.
  files.read_only = {folder.path("Vantorra.exe"), folder.path("Vantorra.exe.old")};
  const Entry launcher{"Vantorra.exe", 5, "v"};
  const std::string target = install_target(folder.path(), launcher);
  ASSERT_TRUE(install_file(files, timing, folder.path(), launcher, part(files, target + ".part"),
                           target, installs)
                  .has_value());
  EXPECT_EQ(folder.get("Vantorra.exe"), "fresh");
  EXPECT_EQ(folder.get("Vantorra.exe.old"), "running");
  // One FakeTiming serves both installs, so this covers the ordinary file and the launcher. A mark
  // left in place and waited out as a held file would show up as pauses.
  EXPECT_TRUE(timing.sleeps.empty());
}

// The entry's whole path is compared, case included. A different case or a folder in front makes
// it an ordinary file, which lands under its own name and skips the swap through ".old".
TEST(InstallFile, TreatsOtherSpellingsOfTheLauncherAsOrdinaryFiles) {
  TestFolder folder;
  EXPECT_EQ(install_target(folder.path(), {"vantorra.exe", 1, "x"}), folder.path("vantorra.exe"));
  EXPECT_EQ(install_target(folder.path(), {"bin/Vantorra.exe", 1, "x"}),
            folder.path("bin/Vantorra.exe"));
}

TEST(InstallFile, KeepsThePartFileWhenTheRenameFails) {
  TestFolder folder;
  platform::Disk disk;
  FakeTiming timing;
  DurableInstalls installs(disk, timing, folder.path());
  folder.put("x.part", "abc");
  // Makes "x" a folder with something in it, so that a file can neither be renamed onto it nor
  // have it deleted as a file.
  folder.put("x/inner", "a folder in the way");
  const Entry entry{"x", 3, "n"};
  auto installed = install_file(disk, timing, folder.path(), entry,
                                part(disk, folder.path("x.part")), folder.path("x"), installs);
  ASSERT_FALSE(installed.has_value());
  // Only the start of the number's bracket is looked for, since the code and its wording differ
  // between systems.
  EXPECT_NE(installed.error().text.find("(os error "), std::string::npos) << installed.error().text;
  EXPECT_TRUE(folder.exists("x.part"));
  // install_file() returns at the failed rename, before installs.add(), so nothing is recorded and
  // no state file is written.
  EXPECT_TRUE(load_state(folder.path()).empty());
  EXPECT_FALSE(folder.exists("state.json"));
}

// Where the launcher is in the install folder after a swap whose last rename failed.
TEST(InstallFile, AFailedSwapKeepsTheRunningLauncher) {
  // Built from a text alone, it does not count as a held file, so retry_while_held() gives up
  // after the first try. The error from held_file_error() does count.
  const Error refused{"Access is denied. (os error 5)"};
  struct Case {
    const char* name;
    bool held;              // the new file stays held by another program
    bool move_aside_fails;  // and the running launcher could not be moved aside either
    std::chrono::milliseconds paused;
  } cases[] = {{"refused", false, false, std::chrono::milliseconds(0)},
               {"held throughout", true, false, std::chrono::milliseconds(2000)},
               {"not moved aside", false, true, std::chrono::milliseconds(0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    platform::FaultyFileSystem files;
    FakeTiming timing;
    folder.put("Vantorra.exe", "running");
    folder.put("Vantorra.exe.old", "older");  // a leftover that could not be deleted
    folder.put("Vantorra.exe.new.part", "fresh");
    const Error error = c.held ? platform::held_file_error() : refused;
    // The refusal goes by the name a rename starts from. The part's own rename starts from
    // ".new.part" and succeeds; the later one from ".new" onto the launcher's name fails at every
    // try.
    files.fail(platform::FaultyFileSystem::Op::Rename, folder.path("Vantorra.exe.new"), error,
               platform::FaultyFileSystem::ALWAYS);
    // With the running launcher still in its place, swap_launcher() tries the second rename all
    // the same, and has nothing to put back when that fails.
    if (c.move_aside_fails) {
      files.fail(platform::FaultyFileSystem::Op::Rename, folder.path("Vantorra.exe"), refused);
    }
    DurableInstalls installs(files, timing, folder.path());
    const Entry entry{"Vantorra.exe", 5, "v"};
    const std::string target = install_target(folder.path(), entry);
    auto installed = install_file(files, timing, folder.path(), entry,
                                  part(files, target + ".part"), target, installs);
    ASSERT_FALSE(installed.has_value());
    // The error is that of the new launcher's rename; how moving the old one back went is not
    // reported.
    EXPECT_EQ(installed.error().text, error.text);
    EXPECT_EQ(folder.get("Vantorra.exe"), "running");
    // Moved aside and back, the running launcher took the leftover's place for a moment.
    EXPECT_EQ(folder.exists("Vantorra.exe.old"), c.move_aside_fails);
    EXPECT_EQ(folder.get("Vantorra.exe.new"), "fresh");
    // The launcher goes to add() without a record, and store() is reached only after a successful
    // swap.
    EXPECT_TRUE(load_state(folder.path()).empty());
    // For the held case the pauses add up to 100 + 200 + 300 + 400 + 500 + 500 = 2000 ms.
    EXPECT_EQ(
        std::accumulate(timing.sleeps.begin(), timing.sleeps.end(), std::chrono::milliseconds(0)),
        c.paused);
  }
}

// A virus scanner or an indexer holding the fresh file lets go within a second or so.
TEST(InstallFile, TriesAgainWhileAnotherProgramHoldsTheFile) {
  using std::chrono::milliseconds;
  const Error missing_folder{"The system cannot find the path specified. (os error 3)"};
  struct Case {
    const char* name;
    Error error;
    // How many renames in a row fail. With 2, the first try and the one after 100 ms fail, and the
    // one after 200 ms succeeds. With ALWAYS there are seven tries around six pauses.
    int times;
    bool installs;
    std::vector<milliseconds> sleeps;
  } cases[] = {
      {"held twice", platform::held_file_error(), 2, true, {milliseconds(100), milliseconds(200)}},
      {"held throughout",
       platform::held_file_error(),
       platform::FaultyFileSystem::ALWAYS,
       false,
       {milliseconds(100), milliseconds(200), milliseconds(300), milliseconds(400),
        milliseconds(500), milliseconds(500)}},
      {"another failure", missing_folder, 1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    platform::FaultyFileSystem files;
    FakeTiming timing;
    folder.put("data/a.bin.part", "abc");
    files.fail(platform::FaultyFileSystem::Op::Rename, folder.path("data/a.bin.part"), c.error,
               c.times);
    DurableInstalls installs(files, timing, folder.path());
    auto installed = install_file(files, timing, folder.path(), {"data/a.bin", 3, "n"},
                                  part(files, folder.path("data/a.bin.part")),
                                  folder.path("data/a.bin"), installs);
    EXPECT_EQ(installed.has_value(), c.installs);
    if (!c.installs) {
      EXPECT_EQ(installed.error().text, c.error.text);
    }
    // Only names are checked from here on, so no settle() is needed. A refused part keeps its
    // name, and the target does not appear.
    EXPECT_EQ(folder.exists("data/a.bin"), c.installs);
    EXPECT_EQ(folder.exists("data/a.bin.part"), !c.installs);
    EXPECT_EQ(timing.sleeps, c.sleeps);
  }
}

}  // namespace
}  // namespace qz
