/*
 * Checks report_kind against a table of texts: line endings, white space, letter case,
 * indentation, and the limit on the lines searched.
 */
#include "crash/report_kind.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// Puts the kind line after the given number of filler lines, so 19 makes it the twentieth line,
// the last one searched, and 20 puts it just out of reach.
std::string lines(int blank_lines, const std::string& kind_line) {
  std::string text;
  for (int i = 0; i < blank_lines; ++i) text += "line\n";
  return text + kind_line + "\n";
}

TEST(ReportKind, FromTheFirstKindLineOfTheFirstTwentyLines) {
  struct Case {
    std::string text, kind;
  } cases[] = {
      {"Vantorra crash report\nkind:   panic\n", "panic"},
      {"kind:\tnative \r\nkind: panic\n", "native"},
      {"kind:   Native\n", "exit"},
      {"kind:   native-ish\n", "exit"},
      {"kind:   exit\nkind: panic\n", "exit"},
      {"  kind: panic\n", "exit"},
      {"kind:panic", "panic"},
      {"no kind here\n", "exit"},
      {"", "exit"},
      {lines(19, "kind: panic"), "panic"},
      {lines(20, "kind: panic"), "exit"},
      {"kin\nkind: native\n", "native"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_kind(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace qz
