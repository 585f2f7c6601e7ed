/*
 * Checks the finished text of ReportText for folder replacement, UTF-8 repair and shortening.
 * Nearly all expectations go through build, which feeds the same input whole and in small pieces,
 * so each case also tests the bytes held back between calls to add.
 */
#include "crash/report_text.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// Builds the text in one piece, and again in pieces of other sizes (every size from 1 to 7 bytes
// for short texts): the result must not depend on where the input is cut.
std::string build(const std::vector<FolderPlaceholder>& folders, const std::string& input) {
  // A finished object is spent, so each piece size below needs its own.
  ReportText whole(folders);
  whole.add(input);
  const std::string expected = whole.finish();
  // Sizes 1 to 7 cut short texts inside characters and folder names at many offsets. Long texts
  // get only two sizes to limit the work; both are odd, so the cuts drift across the text's
  // patterns.
  const std::vector<std::size_t> sizes = input.size() < 1000
                                             ? std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7}
                                             : std::vector<std::size_t>{3, 4093};
  for (std::size_t size : sizes) {
    ReportText pieces(folders);
    for (std::size_t at = 0; at < input.size(); at += size) pieces.add(input.substr(at, size));
    EXPECT_EQ(pieces.finish(), expected) << "pieces of " << size;
  }
  return expected;
}

// The order matters: the profile folder is the beginning of the other two. Replaced first, it
// would turn the Local folder into "%USERPROFILE%\AppData\Local" and the longer names would never
// match.
const std::vector<FolderPlaceholder> PLAYER = {
    {"%LOCALAPPDATA%", "C:\\Users\\Player\\AppData\\Local"},
    {"%APPDATA%", "C:\\Users\\Player\\AppData\\Roaming"},
    {"%USERPROFILE%", "C:\\Users\\Player"},
};

// Besides the replacements, two near misses must come through unchanged: "Playe" at the end of the
// text, which is held back as a possible match until finish, and a path on another drive.
TEST(ReportText, ReplacesFoldersInBothSlashFormsIgnoringAsciiCase) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"c:/users/player/appdata/local/game.log", "%LOCALAPPDATA%/game.log"},
      {"C:\\USERS\\PLAYER\\Desktop", "%USERPROFILE%\\Desktop"},
      {"at C:\\Users\\Player\\AppData\\Roaming\\x and c:/Users/PLAYER/y",
       "at %APPDATA%\\x and %USERPROFILE%/y"},
      {"C:\\Users\\Player\\C:\\Users\\Player", "%USERPROFILE%\\%USERPROFILE%"},
      {"C:\\Users\\Playe", "C:\\Users\\Playe"},
      {"D:\\Users\\Player2", "D:\\Users\\Player2"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(build(PLAYER, c.in), c.out) << c.in;
}

TEST(ReportText, MatchesOnlyAsciiLettersWithoutCase) {
  // The folder name holds a two-byte character. Its bytes must match exactly, while the ASCII
  // letters around it may differ in case.
  const std::vector<FolderPlaceholder> folders = {{"%USERPROFILE%", "C:\\Users\\J\xC3\xB6rg"}};
  EXPECT_EQ(build(folders, "c:\\users\\j\xC3\xB6RG\\a"), "%USERPROFILE%\\a");
  // Upper-case \xC3\x96 is another character, not a case variant for an ASCII-only match.
  EXPECT_EQ(build(folders, "C:\\Users\\J\xC3\x96rg"), "C:\\Users\\J\xC3\x96rg");
}

TEST(ReportText, LeavesFolderValuesShorterThanFourBytes) {
  // The first value has three bytes and is ignored, the second has four and is just long enough.
  const std::vector<FolderPlaceholder> folders = {{"%USERPROFILE%", "C:\\"},
                                                  {"%APPDATA%", "C:\\a"}};
  EXPECT_EQ(build(folders, "C:\\b C:/a"), "C:\\b %APPDATA%");
}

TEST(ReportText, ReplacesInvalidUtf8EvenAcrossPieces) {
  // Each byte of the broken sequence \xE2\x82 becomes a replacement character of its own. The
  // final \xC3 could still be completed by more input, so it is only replaced at finish.
  EXPECT_EQ(build({},
                  "a\xFF"
                  "b\xE2\x82"
                  "c\xF0\x9F\x98\x80\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD"
            "c\xF0\x9F\x98\x80\xEF\xBF\xBD");
  std::string replacements;
  for (int i = 0; i < 5; ++i) replacements += "\xEF\xBF\xBD";
  // Five stray continuation bytes are more than the three that the repair looks back over when it
  // chooses where to cut.
  EXPECT_EQ(build({}, "\x80\x80\x80\x80\x80"), replacements);
}

TEST(ReportText, ShortensLongTextsInTheMiddle) {
  const std::string exact(REPORT_TEXT_LIMIT, 'a');
  // A text of exactly the limit is kept whole.
  EXPECT_EQ(build({}, exact), exact);

  // One byte over the limit: 196,608 + 13,109 + 52,428 = 262,145. Head and tail keep their full
  // sizes, so exactly the 13,109 middle bytes are cut.
  const std::string longer = std::string(REPORT_HEAD_BYTES, 'h') + std::string(13'109, 'm') +
                             std::string(REPORT_TAIL_BYTES, 't');
  ASSERT_EQ(longer.size(), REPORT_TEXT_LIMIT + 1);
  EXPECT_EQ(build({}, longer), std::string(REPORT_HEAD_BYTES, 'h') +
                                   "\n... [13109 bytes cut] ...\n" +
                                   std::string(REPORT_TAIL_BYTES, 't'));
}

TEST(ReportText, ShortensAtCharacterBoundaries) {
  // A three-byte character across the head's end, and another across the tail's start.
  const std::string euro = "\xE2\x82\xAC";
  // The character starts on the head's last byte, so the head ends one byte early and drops it
  // whole.
  std::string text = std::string(REPORT_HEAD_BYTES - 1, 'h') + euro;
  text += std::string(100'000, 'm');
  // With two bytes fewer than the tail's size, the tail would begin at the second byte of the
  // character before it, so its start moves forward past that character.
  const std::string tail = std::string(REPORT_TAIL_BYTES - 2, 't');
  text += euro + tail;
  const std::size_t head_end = REPORT_HEAD_BYTES - 1;
  const std::size_t tail_start = text.size() - tail.size();
  // The count covers both dropped characters: 3 + 100,000 + 3 = 100,006 bytes.
  EXPECT_EQ(build({}, text), std::string(REPORT_HEAD_BYTES - 1, 'h') + "\n... [" +
                                 std::to_string(tail_start - head_end) + " bytes cut] ...\n" +
                                 tail);
}

TEST(ReportText, ShortensAfterReplacingFolders) {
  // Each 4-byte folder grows into a 9-byte placeholder; the length that counts is the final one.
  const std::vector<FolderPlaceholder> folders = {{"%APPDATA%", "Q:\\a"}};
  // The loop stops at 150,000 bytes, which is under the limit; only the replaced text is long
  // enough to be shortened.
  std::string text;
  while (text.size() < 150'000) text += "Q:\\a\n";
  // Each five-byte line becomes ten bytes, giving 300,000 in all, of which 300,000 - 196,608 -
  // 52,428 = 50,964 are cut.
  const std::size_t replaced_length = 2 * text.size();
  const std::string cut = std::to_string(replaced_length - REPORT_HEAD_BYTES - REPORT_TAIL_BYTES);
  const std::string built = build(folders, text);
  EXPECT_EQ(built.substr(0, 20), "%APPDATA%\n%APPDATA%\n");
  EXPECT_NE(built.find("\n... [" + cut + " bytes cut] ...\n"), std::string::npos);
}

}  // namespace
}  // namespace qz
