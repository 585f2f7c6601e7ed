/*
 * Runs the dialogues against ScriptedConsole, which feeds them lines or keys and records what they
 * write. Line questions take their input from lines and write to stdout_text, while ask_hidden
 * takes keys and writes to device_text, so the tests can tell the two channels apart. Each case
 * uses a fresh console, because reading consumes the script.
 */
#include <gtest/gtest.h>

#include "console/ask_hidden.h"
#include "console/ask_line.h"
#include "console/ask_statement.h"
#include "console/scripted_console.h"

namespace qz {
namespace {

TEST(AskLine, WritesTheQuestionAndGivesTheTrimmedAnswer) {
  struct Case {
    std::string line, answer;
  } cases[] = {
      {"player1\n", "player1"},
      {"  two words \t\r\n", "two words"},
      {"\n", ""},  // Enter alone: the empty answer
      {"last line without end", "last line without end"},
      {"\xC2\xA0J\xC3\xB6rg\xE3\x80\x80\n", "J\xC3\xB6rg"},  // Unicode white space trimmed
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    // The second line is there to show that ask_line leaves later input for the next question.
    console.lines = {c.line, "unread\n"};
    auto answer = ask_line(console, "Account name: ");
    ASSERT_TRUE(answer.has_value()) << c.line;
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(console.stdout_text, "Account name: ");
    EXPECT_EQ(console.lines.size(), 1u);  // one line read, no more
  }
}

TEST(AskLine, EndOfInputAndBadBytesAreErrors) {
  // With no lines scripted, read_line gives "", its sign for the end of input.
  ScriptedConsole at_end;
  auto none = ask_line(at_end, "Q? ");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text, "no input (the launcher needs a console to ask in)");

  ScriptedConsole bad;
  bad.lines = {"caf\xE9\n"};  // Latin-1, not UTF-8
  auto refused = ask_line(bad, "Q? ");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "stream did not contain valid UTF-8");
}

TEST(IsYes, OnlyASingleYCounts) {
  // The last answer starts with U+2003, an em space, which is trimmed like the ASCII white space.
  // Among the refused ones, the two-byte letter is U+00FD, a y with an accent.
  for (const char* yes : {"y", "Y", "  Y\t", "\xE2\x80\x83y\n"}) EXPECT_TRUE(is_yes(yes)) << yes;
  for (const char* no : {"", "yes", "YES", "y y", "n", "N", "\xC3\xBD", "yy"}) {
    EXPECT_FALSE(is_yes(no)) << no;
  }
}

TEST(AskStatement, ShowsTheStatementAndAsks) {
  struct Case {
    std::string line;
    bool yes;
  } cases[] = {{"Y\n", true}, {"y\r\n", true}, {"yes\n", false}, {"\n", false}};
  for (const auto& c : cases) {
    ScriptedConsole console;
    console.lines = {c.line};
    auto confirmed = ask_statement(console, "I will play fair.\nSecond line.");
    // A refusal is a successful result holding false; just a failed read, as at the end of this
    // test, gives an error.
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(*confirmed, c.yes) << c.line;
    // Only the first line of the statement is indented, as the four spaces are written once before
    // the whole text.
    EXPECT_EQ(console.stdout_text,
              "\nTo play, you must confirm this statement:\n\n    I will play fair.\nSecond "
              "line.\n\nType Y to confirm: ");
  }
  ScriptedConsole at_end;
  auto none = ask_statement(at_end, "x");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text, "no input (the launcher needs a console to ask in)");
}

TEST(AskHidden, EditsWhatIsTypedWithoutShowingIt) {
  // Some key strings are split in two because a hex escape takes in every hex digit after it:
  // "\x7F" followed directly by "d" would be read as one character. In the Ctrl+W case, "one two
  // " loses its two spaces and then "two", leaving "one " for "three" to follow.
  struct Case {
    std::u32string keys;
    std::string typed;
  } cases[] = {
      {U"secret1\r", "secret1"},
      {U"  spaced  \n", "  spaced  "},  // kept as typed
      {U"abd\bc\x7F"
       U"d\r",
       "abd"},                                 // Backspace and Delete remove one character each
      {U"wrong\x15right\r", "right"},          // Ctrl+U clears
      {U"one two  \x17three\r", "one three"},  // Ctrl+W removes the last word and its spaces
      {U"\x17\b\x15ok\r", "ok"},               // editing an empty answer does nothing
      {U"a\tb\x1B\x85\x9F"
       U"c\x04\r",
       "abc"},  // controls ignored; Ctrl+D ignored when not empty
      {U"p\u00E4\U0001F600\r", "p\xC3\xA4\xF0\x9F\x98\x80"},
      {U"\r", ""},
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    console.keys = c.keys;
    auto typed = ask_hidden(console, "Password: ");
    ASSERT_TRUE(typed.has_value()) << typed.error().text;
    EXPECT_EQ(*typed, c.typed);
    // The question and the final line feed are all the device receives, so no typed character or
    // edit is echoed.
    EXPECT_EQ(console.device_text, "Password: \n");
    EXPECT_EQ(console.stdout_text, "");
  }
}

TEST(AskHidden, EndOfFileInterruptAndMissingConsoleAreErrors) {
  ScriptedConsole end;
  end.keys = U"ab\x15\x04";  // Ctrl+D once the answer is empty again
  auto at_end = ask_hidden(end, "Password: ");
  ASSERT_FALSE(at_end.has_value());
  EXPECT_EQ(at_end.error().text, "unexpected end of file");

  ScriptedConsole interrupted;
  // The keys after Ctrl+C would complete an answer if it were ignored, so the error shows that
  // reading stopped there.
  interrupted.keys =
      U"secr\x03"
      U"et\r";
  auto stopped = ask_hidden(interrupted, "Password: ");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().text, "interrupted");
  EXPECT_EQ(interrupted.device_text, "Password: \n");
  EXPECT_EQ(interrupted.ctrl_c_sent, 1);

  ScriptedConsole none;
  // Opening the device fails before the question is written, and ask_hidden hands that error on
  // unchanged.
  none.has_device = false;
  auto missing = ask_hidden(none, "Password: ");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "No such device or address (os error 6)");
}

TEST(WaitForEnter, ReadsOneLineOrStopsAtTheEnd) {
  ScriptedConsole console;
  console.lines = {"\n", "next\n"};
  wait_for_enter(console);
  EXPECT_EQ(console.stdout_text, "Press Enter to close.");
  EXPECT_EQ(console.lines.size(), 1u);
  // An empty script must end the wait too, since there may be nobody to press Enter.
  ScriptedConsole at_end;
  wait_for_enter(at_end);
  EXPECT_EQ(at_end.stdout_text, "Press Enter to close.");
}

}  // namespace
}  // namespace qz
