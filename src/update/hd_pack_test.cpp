/*
 * Runs update_hd_pack() against a scripted server, console and clock and a temporary folder, then
 * checks what it printed, which URLs it asked for and what it left in the folder. Replies and
 * answers are queued before the step runs and must stand in the order in which it will use them.
 * Tests that expect success go through run_step(); those that expect an error call step() and look
 * at the result themselves.
 */
#include "update/hd_pack.h"

#include <gtest/gtest.h>

#include <utility>

#include "console/scripted_console.h"
#include "platform/sha256.h"
#include "platform/test_folder.h"
#include "server/fake_transport.h"
#include "update/fake_timing.h"

namespace qz {
namespace {

// The offer is split where the pack's size goes, so each test can put in the total it expects.
constexpr char OFFER_START[] =
    "Optional: the HD pack, higher-resolution textures, models and sounds (";
constexpr char OFFER_END[] =
    ").\nSwitch it on and off in the game: Options > Graphics > HD Textures and Models.\n"
    "Download HD pack? [y/N] ";
constexpr char SKIPPED[] = "Skipped. To get it later, run the launcher with --hd.\n\n";
constexpr char LIST_URL[] = "https://game.test/files/hd-manifest.json";

// The lists carry real digests of the served bytes, because a file is installed only once it is
// verified.
std::string digest(const std::string& bytes) {
  platform::Sha256 sha;
  sha.update(bytes);
  return sha.hex_digest();
}

using Files = std::vector<std::pair<std::string, std::string>>;

// An HD list for these files, in this order.
std::string hd_list(const std::string& version, const Files& files) {
  std::string json = R"({"version":")" + version + R"(","files":[)";
  for (const auto& [path, bytes] : files) {
    // A "]" at the end means that an entry was just written; before the first entry the text ends
    // in "[", so no comma is added.
    if (json.back() == ']') json += ',';
    // Nothing is escaped, so paths and versions must not hold quotes or backslashes.
    json +=
        R"([")" + path + R"(",)" + std::to_string(bytes.size()) + R"(,")" + digest(bytes) + R"("])";
  }
  return json + "]}";
}

// The marker stands first on purpose, so that fetching in list order would fail the tests. The
// sizes add up to 7 + 13 + 3 = 23 bytes, which the offer shows as "0 KB".
const Files PACK = {
    {"hd/vntr-hd.txt", "hd pack"}, {"hd/textures.pak", "texture bytes"}, {"hd/sounds.pak", "ogg"}};

struct HdPackTest : ::testing::Test {
  TestFolder folder;
  FakeTransport transport;
  // Built from transport, so it must be declared after it: members are initialised in the order of
  // their declaration.
  ApiClient api{transport, "https://game.test"};
  ScriptedConsole console;
  FakeTiming timing;
  platform::Disk disk;
  std::vector<std::string> arguments;

  void serve(int status, std::string body = "") {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    transport.replies.push_back(std::move(reply));
  }
  // The list, then the files in the order in which they are expected to be asked for.
  void serve_pack(const Files& list, const Files& fetched) {
    serve(200, hd_list("hd-7", list));
    for (const auto& file : fetched) serve(200, file.second);
  }
  // Sleeps through the fake clock take no real time, so a test may run through retries without
  // waiting.
  Result<void> step() {
    return update_hd_pack(folder.path(), Manifest{}, api, console, arguments, disk, timing);
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> result;
    for (const auto& request : transport.requests) result.push_back(request.url);
    return result;
  }
  // The line includes its newline, as if typed at a console.
  void answer(std::string line) { console.lines.push_back(std::move(line)); }
  // Runs the step to its end, which must be success, and gives what it printed.
  std::string run_step() {
    // Only the output and the requests are reset. Replies and answers left over from an earlier
    // run stay queued and would be taken by this one.
    console.stdout_text.clear();
    transport.requests.clear();
    auto result = step();
    // EXPECT and not ASSERT, which can't be used in a function that returns a value; the error
    // text is read only when the check fails.
    EXPECT_TRUE(result.has_value()) << result.error().text;
    return console.stdout_text;
  }
};

TEST_F(HdPackTest, FailuresToFetchTheListSkipThePackSilentlyOrWithANote) {
  // The 403 and 429 that end the run during a download are only a note here, when they come for
  // the list.
  struct Case {
    int status;
    std::string printed;
  } cases[] = {
      {404, ""},
      {500,
       "(The HD pack could not be checked, skipped: can't reach the server: "
       "https://game.test/files/hd-manifest.json: status code 500.)\n\n"},
      {403,
       "(The HD pack could not be checked, skipped: the server refused the download (it may "
       "be mid-update); try again in a few minutes.)\n\n"},
      {429,
       "(The HD pack could not be checked, skipped: too many wrong passwords from your "
       "address; wait 15 minutes and run the launcher again.)\n\n"},
      {200,
       "(The HD pack's list is unreadable, skipped: Failed to read JSON: missing field "
       "`sha256` at line 1 column 45.)\n\n"},
  };
  for (const auto& c : cases) {
    // The entry lacks its digest, which the reader notices at the closing brace of the entry, the
    // 45th character.
    serve(c.status, c.status == 200 ? R"({"version":"8","files":[{"path":"a","size":1}]})" : "");
    EXPECT_EQ(run_step(), c.printed) << c.status;
    // One request per case: the list isn't asked for a second time, even after a 500.
    EXPECT_EQ(urls(), std::vector<std::string>{LIST_URL});
  }
  // No status at all, as when the connection fails: the transport's own text is told instead of a
  // status code.
  ScriptedReply no_answer;
  no_answer.no_answer = "https://game.test/files/hd-manifest.json: Connection Failed";
  transport.replies.push_back(no_answer);
  EXPECT_EQ(run_step(),
            "(The HD pack could not be checked, skipped: can't reach the server: "
            "https://game.test/files/hd-manifest.json: Connection Failed.)\n\n");
}

TEST_F(HdPackTest, ARejectedPasswordOnTheListEndsTheStepWithItsText) {
  serve(401);
  auto result = step();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, WRONG_CREDENTIALS_TEXT);
  EXPECT_EQ(console.stdout_text, "");
}

TEST_F(HdPackTest, OffersTheWholePackSizeAndTakesOnlyASingleYAsYes) {
  // 700,000,000 + 500,000,000 bytes make the "1.20 GB" of the offer. The digests only need the
  // right shape, as no file is ever served.
  const std::string big = R"({"version":"hd-1","files":[["hd/a.pak",700000000,")" +
                          std::string(64, '0') + R"("],["hd/vntr-hd.txt",500000000,")" +
                          std::string(64, '1') + R"("]]})";
  struct Case {
    std::string answer;
    // Blanks around the letter don't count, but anything else beside it makes the answer a no, and
    // so does an empty line.
    bool yes;
  } cases[] = {{"y\n", true},  {"Y\n", true}, {"  y \t\n", true}, {"yes\n", false},
               {"n\n", false}, {"\n", false}, {"y y\n", false}};
  // A yes removes an earlier no, which the switch brought back; a no is written.
  arguments = {"--hd"};
  for (const auto& c : cases) {
    // The decline file starts in the opposite state to the one checked below, so the check proves
    // that this run changed it.
    if (c.yes) folder.put("hd-declined.txt", "no\n");
    if (!c.yes) std::filesystem::remove(folder.path("hd-declined.txt"));
    serve(200, big);
    answer(c.answer);
    // A yes goes on to the download, which this server refuses.
    if (c.yes) serve(403);
    console.stdout_text.clear();
    auto result = step();
    const std::string offer = std::string(OFFER_START) + "1.20 GB" + OFFER_END;
    if (c.yes) {
      ASSERT_FALSE(result.has_value()) << c.answer;
      // The same 403 that is a note for the list is an error for a file.
      EXPECT_EQ(result.error().text, DOWNLOAD_REFUSED_TEXT);
      EXPECT_TRUE(console.stdout_text.starts_with(offer + "Downloading 2 file(s), 1.20 GB ...\n"))
          << c.answer;
      EXPECT_FALSE(folder.exists("hd-declined.txt")) << c.answer;
    } else {
      ASSERT_TRUE(result.has_value()) << c.answer;
      EXPECT_EQ(console.stdout_text, offer + SKIPPED) << c.answer;
      EXPECT_EQ(folder.get("hd-declined.txt"), "no\n") << c.answer;
    }
  }
}

TEST_F(HdPackTest, ADeclinedPackIsOfferedAgainOnlyWithTheExactSwitch) {
  folder.put("hd-declined.txt", "no\n");
  // No switch at all, then near misses: other case, missing dashes, a value attached, a leading
  // blank.
  for (const auto& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--HD", "hd", "-hd"},
        std::vector<std::string>{"--hd=1", " --hd"}}) {
    arguments = args;
    // The list is fetched before the decline file is looked at, so a declined pack still costs
    // this one request.
    serve_pack(PACK, {});
    EXPECT_EQ(run_step(), "");
    EXPECT_EQ(urls(), std::vector<std::string>{LIST_URL});
  }
  arguments = {"play", "--hd"};
  serve_pack(PACK, {});
  answer("\n");
  EXPECT_EQ(run_step(), std::string(OFFER_START) + "0 KB" + OFFER_END + SKIPPED);

  // A no that cannot be written down is still a no for this run.
  std::filesystem::remove(folder.path("hd-declined.txt"));
  // A folder with something in it takes the decline file's name, so the file can't be written. It
  // also counts as an earlier no, so the question depends on "--hd" still being among the
  // arguments.
  std::filesystem::create_directories(folder.path("hd-declined.txt/locked"));
  serve_pack(PACK, {});
  answer("n\n");
  EXPECT_EQ(run_step(), std::string(OFFER_START) + "0 KB" + OFFER_END + SKIPPED);
}

TEST_F(HdPackTest, AYesFetchesThePackWithTheMarkerLastAndLaterRunsKeepItUpToDateSilently) {
  // The marker comes first in the list; it must still be the last file to arrive.
  serve_pack(PACK, {PACK[1], PACK[2], PACK[0]});
  answer("y\n");
  const std::string first = run_step();
  EXPECT_TRUE(first.starts_with(std::string(OFFER_START) + "0 KB" + OFFER_END +
                                "Downloading 3 file(s), 0 KB ...\n"))
      << first;
  EXPECT_TRUE(first.ends_with("/s     \nHD pack installed (hd-7).\n\n")) << first;
  EXPECT_EQ(urls(), (std::vector<std::string>{LIST_URL, "https://game.test/files/hd/textures.pak",
                                              "https://game.test/files/hd/sounds.pak",
                                              "https://game.test/files/hd/vntr-hd.txt"}));
  EXPECT_EQ(folder.get("hd/vntr-hd.txt"), "hd pack");

  // The marker now exists, so no question is asked. No answer is queued: a question would fail the
  // step.
  serve_pack(PACK, {});
  EXPECT_EQ(run_step(), "");
  EXPECT_EQ(urls(), std::vector<std::string>{LIST_URL});

  // A changed file brings the marker again, without a question, even with a decline file.
  folder.put("hd-declined.txt", "no\n");
  Files changed = PACK;
  // hd_list() computes the digest from these bytes, so the list now disagrees with the installed
  // file. The marker itself is unchanged and comes again only because the download deletes it.
  changed[2].second = "new ogg";
  serve_pack(changed, {changed[2], changed[0]});
  const std::string update = run_step();
  EXPECT_TRUE(update.starts_with("Downloading 2 file(s), 0 KB ...\n")) << update;
  EXPECT_TRUE(update.ends_with("\nHD pack installed (hd-7).\n\n")) << update;
  EXPECT_EQ(urls(), (std::vector<std::string>{LIST_URL, "https://game.test/files/hd/sounds.pak",
                                              "https://game.test/files/hd/vntr-hd.txt"}));
  EXPECT_EQ(folder.get("hd/sounds.pak"), "new ogg");
  EXPECT_TRUE(folder.exists("hd/vntr-hd.txt"));
}

TEST_F(HdPackTest, TheMarkerIsRecognisedWithoutRegardToLetterCaseAndKeepsItsPlaceAmongEquals) {
  // "b" before "a" shows that the other files keep the list's order and aren't sorted when the
  // marker moves to the end.
  const Files list = {{"HD/Vntr-HD.TXT", "m1"}, {"hd/b.pak", "b"}, {"hd/a.pak", "a"}};
  serve_pack(list, {list[1], list[2], list[0]});
  answer("y\n");
  run_step();
  EXPECT_EQ(urls(), (std::vector<std::string>{LIST_URL, "https://game.test/files/hd/b.pak",
                                              "https://game.test/files/hd/a.pak",
                                              "https://game.test/files/HD/Vntr-HD.TXT"}));
}

TEST_F(HdPackTest, AListWithoutAMarkerInstallsEverythingAndIsOfferedAgainNextTime) {
  const Files list = {PACK[1], PACK[2]};
  serve_pack(list, list);
  answer("y\n");
  EXPECT_TRUE(run_step().ends_with("\nHD pack installed (hd-7).\n\n"));
  EXPECT_EQ(folder.get("hd/sounds.pak"), "ogg");
  EXPECT_FALSE(folder.exists("hd/vntr-hd.txt"));

  // Without a marker on the disk the pack counts as not installed, so the question returns. After
  // the yes the plan is empty, and the step ends before it prints anything about a download.
  serve_pack(list, {});
  answer("y\n");
  EXPECT_EQ(run_step(), std::string(OFFER_START) + "0 KB" + OFFER_END);  // nothing left to fetch
}

TEST_F(HdPackTest, ADownloadThatStopsIsToldAndResumedAfterTheNextYes) {
  serve_pack(PACK, {PACK[1]});
  answer("y\n");
  ScriptedReply cut;
  cut.body = "o";
  cut.body_error = "https://game.test/files/hd/sounds.pak: Network Error: connection reset";
  transport.replies.push_back(cut);
  // These use up the tries left after the cut, and the last one gives the text told to the player.
  // The number must match: a reply left over would answer the next run's request for the list.
  for (int i = 0; i < 5; ++i) serve(503);
  const std::string printed = run_step();
  EXPECT_TRUE(printed.ends_with(
      "\nThe HD pack download stopped (hd/sounds.pak: https://game.test/files/hd/sounds.pak: "
      "status code 503); it resumes next time.\n\n"))
      << printed;
  EXPECT_EQ(folder.get("hd/textures.pak"), "texture bytes");
  // The byte that arrived before the cut is kept, and its length decides where the next run
  // resumes.
  EXPECT_EQ(folder.get("hd/sounds.pak.part"), "o");
  EXPECT_FALSE(folder.exists("hd/vntr-hd.txt"));
  EXPECT_FALSE(folder.exists("hd-declined.txt"));

  // The next run offers the pack again and, after a yes, asks only for the rest.
  serve_pack(PACK, {{"hd/sounds.pak", "gg"}, PACK[0]});
  // Replies used by the first run are gone from the queue, so index 1 is the first file of this
  // run; 206 marks it as a partial reply.
  transport.replies[1].status = 206;
  answer("y\n");
  EXPECT_TRUE(run_step().ends_with("\nHD pack installed (hd-7).\n\n"));
  EXPECT_EQ(urls(), (std::vector<std::string>{LIST_URL, "https://game.test/files/hd/sounds.pak",
                                              "https://game.test/files/hd/vntr-hd.txt"}));
  EXPECT_EQ(find_header(transport.requests[1].headers, "Range"), "bytes=1-");
  EXPECT_EQ(folder.get("hd/sounds.pak"), "ogg");
  EXPECT_TRUE(folder.exists("hd/vntr-hd.txt"));
}

TEST_F(HdPackTest, RefusalsOfTheDownloadThatThePlayerMustActOnEndTheRun) {
  const std::pair<int, std::string_view> refusals[] = {
      {401, WRONG_CREDENTIALS_TEXT}, {403, DOWNLOAD_REFUSED_TEXT}, {429, TOO_MANY_TRIES_TEXT}};
  // Nothing is installed or declined in any round, so the offer comes up each time and needs its
  // own yes.
  for (const auto& [status, text] : refusals) {
    serve_pack(PACK, {});
    serve(status);
    answer("y\n");
    console.stdout_text.clear();
    auto result = step();
    ASSERT_FALSE(result.has_value()) << status;
    EXPECT_EQ(result.error().text, text);
    // The text goes back to the caller alone, without the note for downloads that resume next
    // time.
    EXPECT_EQ(console.stdout_text.find("stopped"), std::string::npos);
  }
}

TEST_F(HdPackTest, ARefusedPathOrAMissingAnswerEndsTheRun) {
  // The first path is fine, yet one bad path refuses the whole plan before any file is asked for,
  // hence the single request below.
  serve(200, R"({"version":"1","files":[["hd/a",1,"x"],["hd/../../evil",1,"x"]]})");
  answer("y\n");
  auto refused = step();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text,
            R"(bad manifest: the path "hd/../../evil" isn't inside the install)");
  EXPECT_EQ(transport.requests.size(), 1u);

  // No answer is queued, which the console reports as no input. That is an error and not a no, so
  // nothing is remembered as declined.
  serve_pack(PACK, {});
  auto unanswered = step();
  ASSERT_FALSE(unanswered.has_value());
  EXPECT_EQ(unanswered.error().text, "no input (the launcher needs a console to ask in)");
  EXPECT_FALSE(folder.exists("hd-declined.txt"));
}

}  // namespace
}  // namespace qz
