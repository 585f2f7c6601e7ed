/*
 * Runs assemble_crash_report on real files in a test folder and checks the text, kind and dump
 * together. The fixture's entry names the files whether or not they exist, so a test makes one
 * unreadable simply by not writing it.
 */
#include "crash/assemble.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "crash/dump_gzip.h"
#include "crash/exit_report.h"
#include "crash/test_support.h"

namespace qz {
namespace {

class AssembleCrashReport : public ::testing::Test {
 protected:
  CrashFiles entry(bool text, bool dump) const {
    CrashFiles files{1700000000, std::nullopt, std::nullopt};
    if (text) files.text_path = folder.path("crash-1700000000.txt");
    if (dump) files.dump_path = folder.path("crash-1700000000.dmp");
    return files;
  }
  TestFolder folder;
};

TEST_F(AssembleCrashReport, GameReportWithDump) {
  folder.put("crash-1700000000.txt", "Vantorra crash\nkind:   panic\nbad \xFF byte\n");
  folder.put("crash-1700000000.dmp", "MDMP" + random_bytes(100'000));
  // The exit code has no effect here, as it is used just for the launcher's own text.
  const auto payload = assemble_crash_report(entry(true, true), "2.7.1", 101);
  // The lone FF byte is not valid UTF-8 and comes out as U+FFFD, three bytes long.
  EXPECT_EQ(payload.report, "Vantorra crash\nkind:   panic\nbad \xEF\xBF\xBD byte\n");
  EXPECT_EQ(payload.kind, "panic");
  ASSERT_TRUE(payload.dump_gz);
  EXPECT_EQ(*payload.dump_gz, base64_encode(*gzip_file(folder.path("crash-1700000000.dmp"))));
}

TEST_F(AssembleCrashReport, ReportWithoutDumpHasNoDumpAndNoNote) {
  folder.put("crash-1700000000.txt", "kind: native\n");
  const auto payload = assemble_crash_report(entry(true, false), "2.7.1", std::nullopt);
  EXPECT_EQ(payload.report, "kind: native\n");
  EXPECT_EQ(payload.kind, "native");
  EXPECT_FALSE(payload.dump_gz);
}

TEST_F(AssembleCrashReport, MissingReportBecomesTheLaunchersOwnText) {
  folder.put("crash-1700000000.dmp", "MDMP");
  for (bool listed : {false, true}) {  // no report file, or one that cannot be read
    // The entry's number, 1700000000, reaches the text as its time, which the direct call to
    // build_exit_report repeats.
    const auto payload = assemble_crash_report(entry(listed, true), "2.7.1", std::nullopt);
    EXPECT_EQ(payload.report, build_exit_report(std::nullopt, "2.7.1", 1700000000));
    EXPECT_EQ(payload.kind, "exit");
    EXPECT_TRUE(payload.dump_gz);
  }
}

TEST_F(AssembleCrashReport, OversizedDumpGetsTheNoteWithItsRawSize) {
  folder.put("crash-1700000000.txt", "kind: native\n");
  // Random bytes hardly compress, so 9 MiB stays above the 8 MiB gzip limit. The five extra bytes
  // show that the raw size is rounded down.
  folder.put("crash-1700000000.dmp", random_bytes(9 * 1'048'576 + 5));
  const auto payload = assemble_crash_report(entry(true, true), "2.7.1", 0xC0000005);
  EXPECT_EQ(payload.report,
            "kind: native\n\nminidump: not sent (over 8 MB gzipped; 9 MB raw, kept on the "
            "player's PC)\n");
  EXPECT_FALSE(payload.dump_gz);
  EXPECT_EQ(payload.kind, "native");
}

TEST_F(AssembleCrashReport, UnopenableDumpGetsTheNoteBeforeTheTextIsShortened) {
  const std::string text = "kind: panic\n" + std::string(300'000, 'x');
  folder.put("crash-1700000000.txt", text);
  // The dump is listed but was never written, so both compressing it and reading its size fail,
  // which gives the 0 MB in the note.
  const auto payload = assemble_crash_report(entry(true, true), "2.7.1", 101);
  const std::string note =
      "\nminidump: not sent (over 8 MB gzipped; 0 MB raw, kept on the player's PC)\n";
  // The note survives because shortening cuts from the middle and keeps the end.
  EXPECT_TRUE(payload.report.ends_with(note));
  EXPECT_EQ(payload.report.substr(0, 12), "kind: panic\n");
  // The first 196,608 and last 52,428 bytes are kept. The text of 300,012 bytes and the note of 75
  // make 300,087, so 51,051 are cut, and that number adds five digits to the marker.
  EXPECT_EQ(payload.report.size(),
            196'608 + 52'428 + std::string("\n... [").size() +
                std::to_string(text.size() + note.size() - 196'608 - 52'428).size() +
                std::string(" bytes cut] ...\n").size());
  EXPECT_EQ(payload.kind, "panic");
  EXPECT_FALSE(payload.dump_gz);
}

}  // namespace
}  // namespace qz
