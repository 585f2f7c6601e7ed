#include "platform/console_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/syserror.h"

namespace qz::platform {
namespace {

// Gives the scripted reads one by one; a read beyond the script would be a fault of the reader.
Result<std::string> read_from(std::vector<ConsoleRead> reads) {
  std::size_t next = 0;
  return read_console_line([&] {
    EXPECT_LT(next, reads.size()) << "read after the line had ended";
    return next < reads.size() ? reads[next++] : ConsoleRead{false, u"", 6};
  });
}

ConsoleRead chars(std::u16string text) {
  return {true, std::move(text), 0};
}

TEST(ReadConsoleLine, PutsTheLineTogether) {
  EXPECT_EQ(read_from({chars(u"J\u00F6rg\r\n")}).value(), "J\xC3\xB6rg\r\n");
  EXPECT_EQ(read_from({chars(u"long "), chars(u"answer\r\n")}).value(), "long answer\r\n");
  EXPECT_EQ(read_from({chars(u"no line end"), chars(u"")}).value(), "no line end");
}

TEST(ReadConsoleLine, CtrlZAndAnEmptyReadAreTheEndOfInput) {
  EXPECT_EQ(read_from({chars(u"\x1A\r\n")}).value(), "");
  EXPECT_EQ(read_from({chars(u"")}).value(), "");
  // An empty read leaves a stale code alone: only the aborted read's code means Ctrl+C.
  EXPECT_EQ(read_from({{true, u"", 6}}).value(), "");
}

TEST(ReadConsoleLine, CtrlCIsAnInterruptionNotTheEndOfInput) {
  for (const auto& aborted :
       {ConsoleRead{true, u"", READ_ABORTED_CODE}, ConsoleRead{false, u"", READ_ABORTED_CODE}}) {
    auto line = read_from({aborted});
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().text, INTERRUPTED_TEXT);
    // Also when part of a long line had arrived.
    line = read_from({chars(u"half an ans"), aborted});
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().text, INTERRUPTED_TEXT);
  }
}

TEST(ReadConsoleLine, AFailureGivesItsSystemText) {
  auto line = read_from({chars(u"part"), {false, u"", 6}});
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().text, system_error_text(6));
}

}  // namespace
}  // namespace qz::platform
