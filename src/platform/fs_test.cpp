/*
 * Runs the file calls against real files and checks their results, contents and errors. Except for
 * the check of join, which needs no disk, the tests use a fixture that makes a folder in the
 * system's temporary directory before the test and deletes it afterwards. Paths are built with
 * at(), so they stay inside that folder. Steps that later lines depend on use ASSERT, which ends
 * the test at the first failure. Where Windows and POSIX differ by design, _WIN32 branches hold
 * the separate expectations.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/syserror.h"

namespace qz::platform {
namespace {

#ifdef _WIN32
constexpr char SEPARATOR = '\\';
constexpr std::uint32_t NOT_FOUND_CODE = 2;  // ERROR_FILE_NOT_FOUND
#else
constexpr char SEPARATOR = '/';
constexpr std::uint32_t NOT_FOUND_CODE = ENOENT;
#endif

// Expected paths write '|' where join puts its own separator, because '/' and '\' both occur
// literally in them: "base|a|b|c.txt" becomes base/a/b/c.txt on POSIX and base\a\b\c.txt on
// Windows.
std::string with_sep(std::string text) {
  std::replace(text.begin(), text.end(), '|', SEPARATOR);
  return text;
}

// A fresh folder for one test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name keeps the tests of one run apart; the time keeps apart runs started in
    // different seconds.
    const auto path =
        std::filesystem::temp_directory_path() /
        (std::string("qz-fs-") + info->name() + "-" + std::to_string(unix_seconds_now()));
    // These overloads throw, so a folder that cannot be cleared or made fails the test before its
    // body runs.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    // Copying by iterators works whether u8string() returns std::string (C++17) or std::u8string
    // (C++20).
    const auto u8 = path.u8string();
    root = std::string(u8.begin(), u8.end());
  }
  void TearDown() override {
    // With an error_code the removal does not throw, so a failed cleanup does not fail the test.
    std::error_code ignored;
    // root holds UTF-8; u8path undoes the conversion made in SetUp, where Windows would otherwise
    // read a narrow string in its active code page.
    std::filesystem::remove_all(std::filesystem::u8path(root), ignored);
  }
  std::string at(std::string_view relative) const { return join(root, relative); }
  std::string root;
};

// Only the relative part is split and rejoined. The folder is kept as given, and one that already
// ends in either separator gets no second one: "base/" and "x" give "base/x" on Windows too.
TEST(Join, SplitsAtBothSeparatorsAndJoinsWithThePlatformOne) {
  struct Case {
    std::string folder, relative, out;
  } cases[] = {
      {"base", "a/b\\c.txt", "base|a|b|c.txt"},
      {"base/", "x", "base/x"},
      {"base\\", "x", "base\\x"},
      {"C:\\Users\\Ann\\AppData\\Local", "Vantorra", "C:\\Users\\Ann\\AppData\\Local|Vantorra"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.folder, c.relative), with_sep(c.out)) << c.relative;
}

TEST_F(TempFolder, CreatesNestedFoldersAndRefusesAFileInTheWay) {
  // The two escaped bytes are one accented letter in UTF-8, so a name outside ASCII has to survive
  // the conversion to the system's form.
  const std::string nested = at("a/b/c\xC3\xA9");
  ASSERT_TRUE(create_directories(nested).has_value());
  ASSERT_TRUE(create_directories(nested).has_value());  // already there: no failure
  ASSERT_TRUE(create_directories(nested + SEPARATOR).has_value());
  EXPECT_TRUE(metadata(nested)->is_directory);

  ASSERT_TRUE(write_file(at("file"), "x").has_value());
  // The file stands in the way twice: as the last name itself, where "already exists" must not
  // pass for success, and as the parent of a folder still to be made.
  for (const std::string& blocked : {at("file"), at("file/below")}) {
    auto made = create_directories(blocked);
    ASSERT_FALSE(made.has_value()) << blocked;
    EXPECT_NE(made.error().text.find(" (os error "), std::string::npos) << made.error().text;
  }
}

TEST_F(TempFolder, WritesCopiesRenamesAndDeletesWholeFiles) {
  const std::string source = at("source.bin");
  // The length is explicit because the literal would otherwise end at its null after three bytes:
  // 3 + 1 + 3 + 2 = 9. The null and the line ending also show up any text-mode translation.
  const std::string bytes("one\0two\r\n", 9);
  ASSERT_TRUE(write_file(source, bytes).has_value());
  // At 27 bytes this is longer than the 9 copied over it, so a copy that failed to truncate would
  // leave a tail behind.
  ASSERT_TRUE(write_file(at("target.bin"), "an older and longer content").has_value());

  ASSERT_TRUE(copy_file(source, at("target.bin")).has_value());  // replaces
  EXPECT_EQ(*read_file(at("target.bin")), bytes);

  ASSERT_TRUE(write_file(at("new.bin"), "new").has_value());
  ASSERT_TRUE(rename_replace(at("new.bin"), at("target.bin")).has_value());  // replaces
  EXPECT_EQ(*read_file(at("target.bin")), "new");
  EXPECT_FALSE(metadata(at("new.bin")).has_value());

  ASSERT_TRUE(remove_file(at("target.bin")).has_value());
  // Deleting a missing file is an error, not a silent success.
  EXPECT_FALSE(remove_file(at("target.bin")).has_value());
  EXPECT_FALSE(read_file(at("target.bin")).has_value());
}

TEST_F(TempFolder, AppendsWithoutTruncating) {
  {
    // The handle lives only in this block. On Windows the second opening would be refused while
    // the first writer was still open.
    auto file = File::open_append(at("log.part"));
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("abc").has_value());
  }
  {
    auto file = File::open_append(at("log.part"));
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("def").has_value());
  }
  EXPECT_EQ(*read_file(at("log.part")), "abcdef");
}

TEST_F(TempFolder, AnAppendedFileIsCutBackAndFlushedAndHasOneWriter) {
  auto file = File::open_append(at("log.part"));
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write("abcdef").has_value());
  // Cutting also moves the write position. Left at 6, the next write would leave a gap after "ab";
  // at 2 it gives "abXY", 4 bytes.
  ASSERT_TRUE(file->cut_to(2).has_value());
  ASSERT_TRUE(file->write("XY").has_value());  // goes on at the cut
  ASSERT_TRUE(file->sync().has_value());
  EXPECT_EQ(*file->size(), 4u);
  EXPECT_EQ(*read_file(at("log.part")), "abXY");
  // Readers are welcome meanwhile; on Windows a second writer is not.
  EXPECT_TRUE(File::open_read(at("log.part")).has_value());
  // On Windows open_append does not share writing, so a second request for write access is a
  // sharing violation, reported through file_held.
  auto second = File::open_append(at("log.part"));
#ifdef _WIN32
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().file_held) << second.error().text;
#else
  EXPECT_TRUE(second.has_value());
#endif
}

// A file renamed while its writing handle stays open keeps being written and flushed through it,
// under its new name, replacing the file there.
TEST_F(TempFolder, RenamesAFileOpenForAppendingAndKeepsWritingIt) {
  ASSERT_TRUE(write_file(at("data.bin"), "old").has_value());
  auto file = File::open_append(at("data.bin.part"));
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write("new").has_value());
  // On Windows the first name is ignored: the file open in the handle is the one renamed.
  ASSERT_TRUE(file->rename_to(at("data.bin.part"), at("data.bin")).has_value());
  EXPECT_FALSE(metadata(at("data.bin.part")).has_value());
  // The position survives the rename, so these bytes follow the three already written.
  ASSERT_TRUE(file->write(" bytes").has_value());
  ASSERT_TRUE(file->sync().has_value());
  EXPECT_EQ(*read_file(at("data.bin")), "new bytes");
  // A rename does not create the missing parent folder.
  EXPECT_FALSE(file->rename_to(at("data.bin"), at("missing/data.bin")).has_value());
}

TEST_F(TempFolder, TellsAFileHeldByAnotherProgramFromOtherFailures) {
  EXPECT_TRUE(held_file_error().file_held);
  // Only the last name is missing and its folder exists. That matters on Windows, where a missing
  // folder has a different error code from NOT_FOUND_CODE.
  auto missing = remove_file(at("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().file_held);
  EXPECT_EQ(missing.error().text, file_error(NOT_FOUND_CODE).text);
}

TEST_F(TempFolder, MakesAFileRunnable) {
  ASSERT_TRUE(write_file(at("program.exe"), "x").has_value());
  ASSERT_TRUE(make_runnable(at("program.exe")).has_value());
#ifndef _WIN32
  // Windows runs any .exe; only the stand-in has a bit to set, and a file to find for it.
  const auto perms = std::filesystem::status(at("program.exe")).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  EXPECT_FALSE(make_runnable(at("missing.exe")).has_value());
#endif
}

TEST_F(TempFolder, ReportsMetadataAndListsTheFolder) {
  ASSERT_TRUE(write_file(at("five.txt"), "12345").has_value());
  ASSERT_TRUE(create_directories(at("sub")).has_value());
  // Taken after the write, so the file's time cannot be later; the check below allows it to be up
  // to 120 seconds earlier.
  const auto now = unix_seconds_now();
  auto file = metadata(at("five.txt"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size, 5u);
  EXPECT_FALSE(file->is_directory);
  EXPECT_FALSE(file->is_link);
  EXPECT_LE(file->modified_unix, now);
  EXPECT_GE(file->modified_unix + 120, now);

  auto listed = list_directory(root);
  ASSERT_TRUE(listed.has_value());
  std::vector<std::pair<std::string, bool>> names;
  for (const auto& entry : *listed) names.emplace_back(entry.name, entry.is_directory);
  // The system promises no order for a listing. Comparing the whole vector also proves that "."
  // and ".." are left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"five.txt", false}, {"sub", true}}));
  EXPECT_FALSE(list_directory(at("missing")).has_value());
}

// Whatever order the paths come in, each answer is that of metadata() on the joined path: a
// folder left and come back to, a file replaced behind the open folder, a missing file or folder,
// names that Windows finds only by its own rules (another case, a trailing dot).
TEST_F(TempFolder, MetadataReaderAnswersAsMetadataOfTheJoinedPath) {
  ASSERT_TRUE(write_file(at("top.bin"), "1").has_value());
  ASSERT_TRUE(create_directories(at("a/b")).has_value());
  ASSERT_TRUE(write_file(at("a/one.bin"), "22").has_value());
  ASSERT_TRUE(write_file(at("a/b/two.bin"), "333").has_value());
  MetadataReader reader(root);
  // All calls share one reader, so anything it keeps from earlier paths is put to the test. A
  // failed ASSERT leaves only this lambda, and the remaining paths are still compared.
  const auto same = [&](std::string_view relative) {
    const auto direct = metadata(join(root, relative));
    const auto read = reader.metadata(relative);
    ASSERT_EQ(read.has_value(), direct.has_value()) << relative;
    if (direct.has_value()) {
      EXPECT_EQ(read->size, direct->size) << relative;
      EXPECT_EQ(read->modified_unix, direct->modified_unix) << relative;
      EXPECT_EQ(read->is_directory, direct->is_directory) << relative;
    } else {
      EXPECT_EQ(read.error().text, direct.error().text) << relative;
    }
  };
  // No outcome is written down, since "A/ONE.BIN" exists or not depending on the file system; the
  // two ways of asking just have to agree.
  for (const std::string_view relative :
       {"top.bin", "a/one.bin", "A/ONE.BIN", "a/one.bin.", "a\\b\\two.bin", "a/b", "a/one.bin",
        "a/missing.bin", "missing/x.bin", "a/b/two.bin", "top.bin", "a/.", "a/"}) {
    same(relative);
  }
  // The new file has 4 bytes where the old one had 2, so an answer remembered from the loop would
  // show.
  ASSERT_TRUE(remove_file(at("a/one.bin")).has_value());
  ASSERT_TRUE(write_file(at("a/one.bin"), "4444").has_value());
  same("a/one.bin");
}

TEST_F(TempFolder, FinalPathAndIdentityAreTheSameWhicheverWayTheFileIsNamed) {
  ASSERT_TRUE(create_directories(at("dir")).has_value());
  ASSERT_TRUE(write_file(at("dir/Launcher.exe"), "x").has_value());
  ASSERT_TRUE(write_file(at("dir/Other.exe"), "x").has_value());
  std::vector<std::string> spellings = {at("dir/../dir/./Launcher.exe")};
#ifdef _WIN32
  spellings.push_back(at("DIR/launcher.EXE"));  // letter case does not matter
#endif
  auto direct = final_path(at("dir/Launcher.exe"));
  auto identity = file_identity(at("dir/Launcher.exe"));
  ASSERT_TRUE(direct.has_value());
  ASSERT_TRUE(identity.has_value());
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(final_path(spelling).value(), *direct);
    EXPECT_EQ(file_identity(spelling).value(), *identity);
  }
  EXPECT_NE(*direct, *final_path(at("dir")));
  EXPECT_NE(*identity, *file_identity(at("dir/Other.exe")));  // same content, another file
  // A folder has an identity too; on Windows the handle is opened with a flag that admits folders.
  EXPECT_NE(*identity, *file_identity(at("dir")));
  EXPECT_FALSE(final_path(at("dir/missing.exe")).has_value());
  EXPECT_FALSE(file_identity(at("dir/missing.exe")).has_value());
}

// Windows refuses to delete a file with the read-only mark (and to replace it, which Wine lets
// through); the POSIX stand-in's mark is a file without its owner's write permission.
TEST_F(TempFolder, ClearsTheReadOnlyMark) {
  using std::filesystem::perms;
  ASSERT_TRUE(write_file(at("game.dat"), "x").has_value());
  const auto path = std::filesystem::u8path(at("game.dat"));
  // All three write bits go, because Windows has a single read-only attribute to stand for them.
  std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
#ifdef _WIN32
  // Proves that the mark took effect, so the clearing below has something to clear.
  EXPECT_FALSE(remove_file(at("game.dat")).has_value());
#endif
  ASSERT_TRUE(clear_read_only(at("game.dat")).has_value());
  EXPECT_NE(std::filesystem::status(path).permissions() & perms::owner_write, perms::none);
  ASSERT_TRUE(clear_read_only(at("game.dat")).has_value());  // no mark: nothing to do
  EXPECT_TRUE(remove_file(at("game.dat")).has_value());
  // A missing mark is fine, but a missing file is an error.
  EXPECT_FALSE(clear_read_only(at("game.dat")).has_value());
}

TEST_F(TempFolder, DeepPathsBeyondTheClassicLimitWorkWithEveryFileCall) {
  // Three levels of 100 characters: with the file name, well over Windows' 260.
  const std::string deep =
      at(std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f'));
  // The part below root is already 3 * 100 + 2 = 302 characters, so the limit is passed however
  // short root is, while each single name stays short enough to be valid.
  const std::string file = join(deep, "data.bin");
  // None of the three levels exists yet. On Windows the call recurses up to the first parent it
  // can make, then creates the rest on the way back.
  ASSERT_TRUE(create_directories(deep).has_value());
  ASSERT_TRUE(write_file(file + ".part", "deep").has_value());
  ASSERT_TRUE(rename_replace(file + ".part", file).has_value());
  ASSERT_TRUE(copy_file(file, join(deep, "copy.bin")).has_value());
  auto copied = read_file(join(deep, "copy.bin"));
  ASSERT_TRUE(copied.has_value()) << copied.error().text;
  EXPECT_EQ(*copied, "deep");
  auto deep_metadata = metadata(file);
  ASSERT_TRUE(deep_metadata.has_value()) << deep_metadata.error().text;
  EXPECT_EQ(deep_metadata->size, 4u);
  auto listed = list_directory(deep);
  ASSERT_TRUE(listed.has_value());
  // Just data.bin and copy.bin: the ".part" name went away with the rename.
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_TRUE(remove_download_mark(file).has_value());  // no mark: no failure
  EXPECT_TRUE(remove_file(file).has_value());
  EXPECT_FALSE(metadata(file).has_value());
}

}  // namespace
}  // namespace qz::platform
