#include "update/progress.h"

#include <gtest/gtest.h>

#include "console/scripted_console.h"
#include "update/fake_timing.h"
#include "update/format_size.h"

namespace qz {
namespace {

using std::chrono::milliseconds;

TEST(FormatSize, UsesDecimalUnitsRoundedToTheDigitsShown) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  } cases[] = {
      {0, "0 KB"},
      {6000, "6 KB"},
      {999999, "1000 KB"},
      {1000000, "1.0 MB"},
      {1500000, "1.5 MB"},
      {999999999, "1000.0 MB"},
      {1200000000, "1.20 GB"},
      {2346000000, "2.35 GB"},
      {18446744073709551615u, "18446744073.71 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(Progress, DrawsAtOnceThenAtMostTwiceASecondAndAlwaysAtTheEnd) {
  ScriptedConsole console;
  FakeTiming timing;
  Progress progress(console, timing, 50000000);
  progress.advance(0);
  EXPECT_EQ(console.stdout_text, "\r    0.0%  0 KB of 50.0 MB  0 KB/s     ");
  console.stdout_text.clear();

  timing.time += milliseconds(5000);
  progress.advance(12500000);
  EXPECT_EQ(console.stdout_text, "\r   25.0%  12.5 MB of 50.0 MB  2.5 MB/s     ");
  console.stdout_text.clear();

  timing.time += milliseconds(499);
  progress.advance(1);
  EXPECT_EQ(console.stdout_text, "");  // too soon
  timing.time += milliseconds(1);
  progress.advance(0);
  EXPECT_NE(console.stdout_text, "");
  console.stdout_text.clear();

  progress.advance(37499999);  // the total is reached: drawn however soon
  EXPECT_EQ(console.stdout_text, "\r  100.0%  50.0 MB of 50.0 MB  9.1 MB/s     ");
}

TEST(Progress, CountsTakenBackBytesNotBelowZeroAndShowsAnEmptyTotalAsDone) {
  ScriptedConsole console;
  FakeTiming timing;
  Progress progress(console, timing, 0);
  progress.advance(0);
  EXPECT_EQ(console.stdout_text, "\r    0.0%  0 KB of 0 KB  0 KB/s     ");
  console.stdout_text.clear();
  progress.take_back(10);
  progress.advance(2000);
  progress.take_back(1000);
  timing.time += std::chrono::seconds(1);
  progress.advance(0);
  EXPECT_EQ(console.stdout_text, "\r  100000.0%  1 KB of 0 KB  1 KB/s     ");
}

}  // namespace
}  // namespace qz
