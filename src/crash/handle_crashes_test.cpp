/*
 * Drives handle_crashes through a real folder on disk, a console with scripted input and a
 * transport with queued replies. Each test lays out crash files and a stored consent answer, runs
 * one or more passes, then checks the printed text, the request bodies and where the files ended
 * up. Crash numbers close to the fixture's start time stand for the current run, small ones such
 * as 100 for leftovers.
 */
#include "crash/handle_crashes.h"

#include <gtest/gtest.h>

#include "console/scripted_console.h"
#include "crash/crash_folder.h"
#include "crash/exit_report.h"
#include "crash/test_support.h"
#include "platform/clock.h"
#include "server/fake_transport.h"

namespace qz {
namespace {

// Compared byte for byte with the output, so a change to the prompt's wording must be made here
// too. The leading line break leaves an empty line after the headline.
constexpr char CONSENT_TEXT[] =
    "\n"
    "A crash report helps us fix this. It holds the error and where in the game it happened,\n"
    "the game's last log lines, the game version, your Windows version and graphics card,\n"
    "and your account name. After a hard crash it also holds a minidump: the state of the\n"
    "game's threads at that moment (raw memory, which can hold fragments of what the game\n"
    "was handling then). Nothing else from your PC is sent.\n"
    "Send crash reports when the game crashes? [Y/n] ";

// Members are constructed in the order they are declared, so transport has to stand before api,
// which is built from it.
struct HandleCrashes : ::testing::Test {
  TestFolder install;
  ScriptedConsole console;
  FakeTransport transport;
  ApiClient api{transport, "https://game.test"};
  // Taken before any pass runs, so a report written by the launcher during a test normally gets
  // this number or a later one.
  const std::uint64_t start = platform::unix_seconds_now();

  bool handle(const GameOutcome& outcome) {
    return handle_crashes(console, api, install.path(), "Basic eDp5", "2.7.1", outcome);
  }
  GameOutcome exited(std::uint32_t code) const { return {OutcomeKind::Exited, code, start}; }
  void crash_file(std::uint64_t number, const std::string& ext, const std::string& bytes = "x") {
    install.put("crashes/crash-" + std::to_string(number) + "." + ext, bytes);
  }
  // Queues one reply for each request the test expects; the id 9 is what later shows up as "(#9)"
  // in the output.
  void accept(int count = 1) {
    for (int i = 0; i < count; ++i) transport.replies.push_back({200, {}, R"({"id":"9"})", {}, {}});
  }
  // Using at() makes a test fail with an exception when fewer requests were sent than it assumes.
  nlohmann::json body(std::size_t i) const {
    return nlohmann::json::parse(*transport.requests.at(i).body);
  }
  // The line printed once the player has answered. It names the install folder, so it has to be
  // built for each test.
  std::string consent_answer(const std::string& answer) const {
    return std::string(answer == "yes" ? "Crash reports will be sent."
                                       : "No crash reports will be sent.") +
           " (Asked once: delete crash-reports.txt in " + install.path() + " to be asked again.)\n";
  }
  // Reads the folder with the same scan as the code under test, and keeps its order, so the
  // comparisons check the order as well.
  std::vector<std::uint64_t> numbers_in(const std::string& folder) const {
    std::vector<std::uint64_t> numbers;
    for (const auto& entry : scan_crash_folder(install.path(folder)))
      numbers.push_back(entry.number);
    return numbers;
  }
};

// Both clean exit codes must leave no trace: no output, no crash folder and no stored answer,
// because the pass returns before consent is settled.
TEST_F(HandleCrashes, CleanExitWithoutCrashFilesIsSilent) {
  for (std::uint32_t code : {0u, STATUS_CONTROL_C_EXIT}) {
    EXPECT_FALSE(handle(exited(code)));
    EXPECT_EQ(console.stdout_text, "");
    EXPECT_TRUE(transport.requests.empty());
    EXPECT_FALSE(install.exists("crashes"));
    EXPECT_FALSE(install.exists("crash-reports.txt"));
  }
  EXPECT_FALSE(handle({OutcomeKind::BeforeLaunch, 0, 0}));
  EXPECT_EQ(console.stdout_text, "");
}

TEST_F(HandleCrashes, BadExitWithoutReportWritesSendsAndArchivesTheLaunchersOwn) {
  // An empty line takes the default answer, yes, which is then stored.
  console.lines = {"\n"};
  accept();
  EXPECT_TRUE(handle(exited(1)));
  EXPECT_EQ(console.stdout_text, "\nThe game crashed (exit code 1).\n" + std::string(CONSENT_TEXT) +
                                     consent_answer("yes") + "Crash report sent (#9). Thanks!\n");
  EXPECT_EQ(install.get("crash-reports.txt"), "yes");
  ASSERT_EQ(transport.requests.size(), 1u);
  const auto sent = body(0);
  EXPECT_EQ(sent.at("kind"), "exit");
  EXPECT_EQ(sent.at("exit_code"), 1);
  // The number is read back from the request because the clock may have moved on since start; the
  // exact second can't be known in advance.
  const std::uint64_t number = sent.at("crashed_at");
  EXPECT_GE(number, start);
  EXPECT_EQ(sent.at("report"), build_exit_report(1, "2.7.1", number));
  EXPECT_EQ(find_header(transport.requests[0].headers, "Authorization"), "Basic eDp5");
  // The report has moved: it is gone from the crash folder and found in the archive under the same
  // number.
  EXPECT_TRUE(numbers_in("crashes").empty());
  EXPECT_EQ(numbers_in("crashes/old"), std::vector<std::uint64_t>{number});
  EXPECT_EQ(install.get("crashes/old/crash-" + std::to_string(number) + ".txt"),
            build_exit_report(1, "2.7.1", number));
}

// The outcome carries exit code 0, yet it counts as a crash because the kind is not Exited. The
// code must reach neither the message nor the request.
TEST_F(HandleCrashes, UnknownExitGetsAnOwnReportWithoutExitCode) {
  install.put("crash-reports.txt", "yes");
  accept();
  EXPECT_TRUE(handle({OutcomeKind::ExitUnknown, 0, start}));
  EXPECT_EQ(console.stdout_text,
            "\nThe game crashed (exit code no exit code).\nCrash report sent (#9). Thanks!\n");
  EXPECT_TRUE(body(0).at("exit_code").is_null());
  EXPECT_NE(body(0).at("report").get<std::string>().find("exit:      no exit code\n"),
            std::string::npos);
}

TEST_F(HandleCrashes, CrashFileOfThisRunAfterCleanExit) {
  // A stored answer is matched without regard to case or surrounding white space, so no question
  // is printed here.
  install.put("crash-reports.txt", " YES \r\n");
  // Two seconds before the start is the earliest number that still belongs to the run.
  crash_file(start - 2, "txt", "kind: panic\n");
  accept();
  EXPECT_TRUE(handle(exited(0)));
  EXPECT_EQ(console.stdout_text,
            "\nThe game left a crash report.\nCrash report sent (#9). Thanks!\n");
  ASSERT_EQ(transport.requests.size(), 1u);
  // The file belongs to the run, so the known code 0 is sent as a number and not as null.
  EXPECT_EQ(body(0).at("exit_code"), 0);
  EXPECT_EQ(body(0).at("kind"), "panic");
  EXPECT_EQ(numbers_in("crashes/old"), std::vector<std::uint64_t>{start - 2});
}

// Three seconds before the start is just outside the slack, so the run counts as having left no
// report and the launcher writes one. Two requests follow, the older file first.
TEST_F(HandleCrashes, OnlyAnOlderCrashFileStillGetsAnOwnReport) {
  install.put("crash-reports.txt", "yes");
  crash_file(start - 3, "txt");
  accept(2);
  EXPECT_TRUE(handle(exited(0xC0000005)));
  // The first 52 characters end inside the description of the exit code; the rest of the output is
  // left unchecked here.
  EXPECT_EQ(console.stdout_text.substr(0, 52),
            "\nThe game crashed (exit code 0xC0000005 (access viol");
  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(body(0).at("crashed_at"), start - 3);
  // The older file must not be given the exit code of a run it does not belong to.
  EXPECT_TRUE(body(0).at("exit_code").is_null());
  EXPECT_EQ(body(1).at("exit_code"), 0xC0000005);
  EXPECT_TRUE(numbers_in("crashes").empty());
}

TEST_F(HandleCrashes, BeforeLaunchSendsLeftoversWithoutExitCodes) {
  crash_file(100, "txt");
  // The text and the dump share the number 100 and so form one entry: one request carries both,
  // and both files are archived.
  crash_file(100, "dmp", "MDMP");
  console.lines = {"y\n"};
  accept();
  EXPECT_TRUE(handle({OutcomeKind::BeforeLaunch, 0, 0}));
  EXPECT_TRUE(console.stdout_text.starts_with("\nThe game crashed last time.\n\nA crash report"));
  EXPECT_TRUE(body(0).at("exit_code").is_null());
  EXPECT_TRUE(body(0).contains("dump_gz"));
  EXPECT_TRUE(install.exists("crashes/old/crash-100.txt"));
  EXPECT_TRUE(install.exists("crashes/old/crash-100.dmp"));
}

TEST_F(HandleCrashes, SendsTheNewestThreeAndArchivesAll) {
  install.put("crash-reports.txt", "yes");
  // The digest recorded here for the client is the one expected as client_sha256 in each request.
  install.put("state.json", R"({"files":{"client/corvale-mw2.exe":{"sha256":"abc"}}})");
  for (std::uint64_t n : {10, 20, 30, 40, 50}) crash_file(n, "txt");
  accept(3);
  EXPECT_TRUE(handle({OutcomeKind::BeforeLaunch, 0, 0}));
  ASSERT_EQ(transport.requests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The three newest go out oldest first: 30, 40, then 50.
    EXPECT_EQ(body(i).at("crashed_at"), 30 + 10 * i);
    EXPECT_EQ(body(i).at("client_sha256"), "abc");
  }
  EXPECT_EQ(console.stdout_text,
            "\nThe game crashed last time.\n"
            "Crash report sent (#9). Thanks!\n"
            "Crash report sent (#9). Thanks!\n"
            "Crash report sent (#9). Thanks!\n");
  // Numbers 10 and 20 were archived without being sent, which is why three replies were enough.
  EXPECT_EQ(numbers_in("crashes/old"), (std::vector<std::uint64_t>{10, 20, 30, 40, 50}));
}

// Covers stored and typed answers. A stored "no" in any case is kept as it stands, while "maybe"
// is not understood, so the player is asked and the file overwritten. Typed answers such as "ok"
// or an empty line count as yes. End of input and the invalid byte \xFF send nothing and store
// nothing, which leaves the question open for another time.
TEST_F(HandleCrashes, RefusedConsentArchivesWithoutSending) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> reply;  // nothing: end of input
    bool asked, sent;
    std::string written;
  } cases[] = {
      {"no", {}, false, false, "no"},      {" No\n", {}, false, false, " No\n"},
      {"maybe", "N\n", true, false, "no"}, {{}, "  nope \r\n", true, false, "no"},
      {{}, "no\n", true, false, "no"},     {{}, "y\n", true, true, "yes"},
      {{}, "ok\n", true, true, "yes"},     {{}, "\n", true, true, "yes"},
      {{}, {}, true, false, ""},           {{}, "\xFF\n", true, false, ""},
  };
  for (const auto& c : cases) {
    // These locals hide the fixture's members, so no case sees an answer, a request or output from
    // the one before.
    TestFolder fresh;
    ScriptedConsole console;
    FakeTransport transport;
    ApiClient api{transport, "https://game.test"};
    if (c.stored) fresh.put("crash-reports.txt", *c.stored);
    if (c.reply) console.lines = {*c.reply};
    fresh.put("crashes/crash-5.txt", "x");
    // Queued for every case, though only the cases with consent use it; its empty body has no
    // report id.
    transport.replies.push_back({200, {}, "", {}, {}});
    EXPECT_TRUE(
        handle_crashes(console, api, fresh.path(), "", "1", {OutcomeKind::BeforeLaunch, 0, 0}));
    const std::string label = c.reply.value_or("(end of input)");
    EXPECT_EQ(console.stdout_text.find("[Y/n] ") != std::string::npos, c.asked) << label;
    EXPECT_EQ(transport.requests.size(), c.sent ? 1u : 0u) << label;
    // An empty string stands for a missing file here, matching the cases where no answer may be
    // written.
    EXPECT_EQ(fresh.exists("crash-reports.txt") ? fresh.get("crash-reports.txt") : "", c.written)
        << label;
    // Refusing consent still clears the crash folder, otherwise the same crash would be announced
    // before every launch.
    EXPECT_TRUE(fresh.exists("crashes/old/crash-5.txt")) << label;
    if (c.asked && !c.reply) {
      EXPECT_TRUE(console.stdout_text.ends_with("[Y/n] "));
    }
  }
}

TEST_F(HandleCrashes, UnreachableKeepsTheFilesForTheNextRun) {
  install.put("crash-reports.txt", "yes");
  crash_file(100, "txt");
  crash_file(100, "dmp");
  // A reply with status 0 and an error text stands for a request that never got an answer.
  transport.replies.push_back({0, {}, "", {}, "https://game.test/api/crash: Dns Failed"});
  EXPECT_TRUE(handle({OutcomeKind::BeforeLaunch, 0, 0}));
  EXPECT_EQ(
      console.stdout_text,
      "\nThe game crashed last time.\nCouldn't send the crash report (can't reach the server: "
      "https://game.test/api/crash: Dns Failed); will try next time.\n");
  EXPECT_EQ(numbers_in("crashes"), std::vector<std::uint64_t>{100});
  EXPECT_TRUE(install.exists("crashes/crash-100.dmp"));

  // The second pass works on the files the first one left behind; clearing the text lets the
  // comparison cover that pass alone.
  console.stdout_text.clear();
  // Status 400 is an answer from the server, so the report counts as rejected and is archived
  // instead of being kept for another try.
  transport.replies.push_back({400, {}, R"({"message":"This build is too old."})", {}, {}});
  EXPECT_TRUE(handle({OutcomeKind::BeforeLaunch, 0, 0}));
  EXPECT_EQ(
      console.stdout_text,
      "\nThe game crashed last time.\nThe crash report wasn't taken: This build is too old.\n");
  EXPECT_TRUE(numbers_in("crashes").empty());
  EXPECT_EQ(numbers_in("crashes/old"), std::vector<std::uint64_t>{100});
}

// Eleven archived reports and a new one make twelve, so the two lowest numbers, 1 and 2, have to
// go. Consent is refused, which shows that pruning does not depend on sending.
TEST_F(HandleCrashes, PrunesTheArchiveToTen) {
  install.put("crash-reports.txt", "no");
  for (std::uint64_t n = 1; n <= 11; ++n)
    install.put("crashes/old/crash-" + std::to_string(n) + ".txt", "x");
  crash_file(20, "txt");
  EXPECT_TRUE(handle({OutcomeKind::BeforeLaunch, 0, 0}));
  // The order is numeric: sorted as text, 10 and 11 would come before 3.
  EXPECT_EQ(numbers_in("crashes/old"),
            (std::vector<std::uint64_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 20}));
}

TEST_F(HandleCrashes, UnwritableCrashFolderEndsWithNothingPrinted) {
  // A plain file in the folder's place makes the launcher's own report fail. With nothing to scan
  // either, the pass returns before it prints the headline or asks for consent, even after a bad
  // exit code.
  install.put("crashes", "a file where the crash folder should be");
  EXPECT_FALSE(handle(exited(0xC0000005)));
  EXPECT_EQ(console.stdout_text, "");
  EXPECT_TRUE(transport.requests.empty());
}

}  // namespace
}  // namespace qz
