/*
 * Pins the exact wording of the exit descriptions and of the report built from them.
 */
#include "crash/exit_report.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(DescribeExit, NumbersAndNames) {
  // 65535 and 65536 sit on either side of the switch from decimal to hexadecimal. 101 shows that a
  // decimal code can have a name too, and the last two cases are large codes that have none.
  struct Case {
    std::optional<std::uint32_t> code;
    std::string text;
  } cases[] = {
      {std::nullopt, "no exit code"},
      {0, "0"},
      {3, "3"},
      {259, "259"},
      {0xFFFF, "65535"},
      {0x10000, "0x00010000"},
      {101, "101 (panic)"},
      {0xC0000005, "0xC0000005 (access violation)"},
      {0xC0000017, "0xC0000017 (out of memory)"},
      {0xC000001D, "0xC000001D (illegal instruction)"},
      {0xC00000FD, "0xC00000FD (stack overflow)"},
      {0xC0000374, "0xC0000374 (heap corruption)"},
      {0xC0000409, "0xC0000409 (fail fast (abort))"},
      {0xE06D7363, "0xE06D7363 (C++ exception)"},
      {0xC000013A, "0xC000013A"},
      {0xFFFFFFFF, "0xFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_exit(c.code), c.text);
}

TEST(BuildExitReport, SevenLinesWithPaddedLabels) {
  // Compared as a whole, so a change in padding, line order or the final newline shows up.
  EXPECT_EQ(build_exit_report(0xC0000005, "2.7.1", 1700000000),
            "Vantorra crash report\n"
            "kind:      exit\n"
            "time:      1700000000 unix\n"
            "game:      2.7.1\n"
            "exit:      0xC0000005 (access violation)\n"
            "\n"
            "The game exited abnormally and wrote no crash report of its own.\n");
  // An unknown code still gets its line, with words in place of the number.
  EXPECT_NE(build_exit_report(std::nullopt, "", 0).find("exit:      no exit code\n"),
            std::string::npos);
}

}  // namespace
}  // namespace qz
