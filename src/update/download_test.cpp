#include "update/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "console/scripted_console.h"
#include "platform/faulty_file_system.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "platform/syserror.h"
#include "platform/test_folder.h"
#include "server/fake_transport.h"
#include "update/durable_installs.h"
#include "update/fake_timing.h"
#include "update/state_file.h"

namespace qz {
namespace {

using std::chrono::seconds;

std::string digest_of(std::string_view bytes) {
  platform::Sha256 sha;
  sha.update(bytes);
  return sha.hex_digest();
}

Entry entry_for(const std::string& path, const std::string& content) {
  return {path, content.size(), digest_of(content)};
}

std::string content_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

ScriptedReply reply(int status, std::string body = "") {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

ScriptedReply no_answer(std::string description) {
  ScriptedReply r;
  r.no_answer = std::move(description);
  return r;
}

struct DownloadTest : ::testing::Test {
  TestFolder folder;
  FakeTransport transport;
  ApiClient api{transport, "https://game.test"};
  ScriptedConsole console;
  FakeTiming timing;
  platform::FaultyFileSystem files;

  Result<void> download(const std::vector<Entry>& plan) {
    return download_files(folder.path(), plan, api, console, files, timing);
  }
  std::optional<std::string> range_of(std::size_t request) const {
    return find_header(transport.requests.at(request).headers, "Range");
  }
};

TEST_F(DownloadTest, FetchesInstallsAndRecordsEveryFileInOrder) {
  const std::string a = content_of(70000), b = "tiny";
  const std::vector<Entry> plan = {entry_for("data/sub/a.bin", a), entry_for("b.txt", b)};
  transport.replies = {reply(200, a), reply(200, b)};
  ASSERT_TRUE(download(plan).has_value());
  EXPECT_EQ(folder.get("data/sub/a.bin"), a);
  EXPECT_EQ(folder.get("b.txt"), b);
  EXPECT_FALSE(folder.exists("data/sub/a.bin.part"));
  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(transport.requests[0].url, "https://game.test/files/data/sub/a.bin");
  EXPECT_EQ(range_of(0), std::nullopt);
  const State state = load_state(folder.path());
  EXPECT_EQ(state.at("data/sub/a.bin").sha256, plan[0].sha256);
  EXPECT_EQ(state.at("b.txt").size, 4u);
  EXPECT_TRUE(console.stdout_text.starts_with("Downloading 2 file(s), 70 KB ...\n\r  "));
  EXPECT_TRUE(console.stdout_text.ends_with("\r  100.0%  70 KB of 70 KB  700 KB/s     "))
      << console.stdout_text;
  EXPECT_TRUE(timing.sleeps.empty());
}

TEST_F(DownloadTest, ResumesAPartFileWithARangeRequest) {
  const std::string content = content_of(10000);
  folder.put("a.bin.part", content.substr(0, 4096));
  transport.replies = {reply(206, content.substr(4096))};
  ASSERT_TRUE(download({entry_for("a.bin", content)}).has_value());
  EXPECT_EQ(range_of(0), "bytes=4096-");
  EXPECT_EQ(folder.get("a.bin"), content);
}

TEST_F(DownloadTest, StartsOverWhenTheServerIgnoresTheRange) {
  const std::string content = content_of(10000);
  folder.put("a.bin.part", content.substr(0, 4096));
  transport.replies = {reply(200, content), reply(200, content)};
  ASSERT_TRUE(download({entry_for("a.bin", content)}).has_value());
  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(range_of(0), "bytes=4096-");
  EXPECT_EQ(range_of(1), std::nullopt);
  EXPECT_EQ(folder.get("a.bin"), content);
  EXPECT_TRUE(timing.sleeps.empty());
}

TEST_F(DownloadTest, AsksForTheRestAtOnceWhenABodyEndsEarly) {
  const std::string content = content_of(10000);
  transport.replies = {reply(200, content.substr(0, 3000)), reply(206, content.substr(3000))};
  ASSERT_TRUE(download({entry_for("a.bin", content)}).has_value());
  EXPECT_EQ(range_of(1), "bytes=3000-");
  EXPECT_TRUE(timing.sleeps.empty());
}

TEST_F(DownloadTest, StopsAtOnceOnRefusalsThatNeedThePlayer) {
  struct Case {
    int status;
    std::string_view text;
  } cases[] = {
      {401, WRONG_CREDENTIALS_TEXT}, {403, DOWNLOAD_REFUSED_TEXT}, {429, TOO_MANY_TRIES_TEXT}};
  for (const auto& c : cases) {
    transport.requests.clear();
    transport.replies = {reply(c.status)};
    auto result = download({entry_for("a.bin", "abc")});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, c.text);
    EXPECT_EQ(transport.requests.size(), 1u);
    EXPECT_TRUE(timing.sleeps.empty());
  }
}

TEST_F(DownloadTest, RetriesFiveTimesWithGrowingWaitsKeepingTheBytesOnHand) {
  const std::string content = content_of(10000);
  ScriptedReply cut = reply(200, content.substr(0, 2500));
  cut.body_error = "https://game.test/files/a.bin: Network Error: connection reset";
  transport.replies = {no_answer("https://game.test/files/a.bin: Connection Failed: refused"),
                       reply(503),
                       cut,
                       reply(500),
                       no_answer("x: Dns Failed"),
                       reply(206, content.substr(2500))};
  ASSERT_TRUE(download({entry_for("a.bin", content)}).has_value());
  EXPECT_EQ(timing.sleeps, (std::vector<std::chrono::milliseconds>{
                               seconds(2), seconds(4), seconds(6), seconds(8), seconds(10)}));
  EXPECT_EQ(range_of(3), "bytes=2500-");
  EXPECT_EQ(folder.get("a.bin"), content);
}

TEST_F(DownloadTest, StopsAfterTheSixthFailureWithThePathAndTheLastFailure) {
  for (int i = 0; i < 6; ++i) transport.replies.push_back(reply(500 + i));
  auto result = download({entry_for("d/a.bin", "abc")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "d/a.bin: https://game.test/files/d/a.bin: status code 505");
  EXPECT_EQ(timing.sleeps.size(), 5u);
}

TEST_F(DownloadTest, DeletesADamagedFileAndStops) {
  for (const std::string& digest : {digest_of("abd"), std::string(64, 'a')}) {
    transport.replies = {reply(200, "abc")};
    auto result = download({{"dir/a.bin", 3, digest}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "dir/a.bin came down damaged; run again to retry");
    EXPECT_FALSE(folder.exists("dir/a.bin.part"));
    EXPECT_FALSE(folder.exists("dir/a.bin"));
  }
  // Upper-case digits never match.
  std::string upper = digest_of("abc");
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  transport.replies = {reply(200, "abc")};
  EXPECT_FALSE(download({{"a.bin", 3, upper}}).has_value());
}

TEST_F(DownloadTest, AWholePartFileIsCheckedWithoutARequest) {
  folder.put("good.part", "abc");
  folder.put("bad.part", "abd");
  ASSERT_TRUE(download({entry_for("good", "abc")}).has_value());
  EXPECT_EQ(folder.get("good"), "abc");
  EXPECT_EQ(download({entry_for("bad", "abc")}).error().text,
            "bad came down damaged; run again to retry");
  EXPECT_FALSE(folder.exists("bad.part"));
  EXPECT_TRUE(transport.requests.empty());
}

TEST_F(DownloadTest, InstallsAnEmptyFileWithoutARequest) {
  folder.put("e/empty.part", "left over");  // longer than the entry: deleted
  ASSERT_TRUE(download({entry_for("e/empty", ""), entry_for("other/empty", "")}).has_value());
  EXPECT_TRUE(transport.requests.empty());
  EXPECT_TRUE(folder.exists("e/empty"));
  EXPECT_EQ(folder.get("other/empty"), "");
  EXPECT_EQ(load_state(folder.path()).size(), 2u);
}

TEST_F(DownloadTest, DeletesAnOverlongPartFileAndFetchesFromTheStart) {
  folder.put("a.bin.part", "abcdef");
  transport.replies = {reply(200, "abc")};
  ASSERT_TRUE(download({entry_for("a.bin", "abc")}).has_value());
  EXPECT_EQ(range_of(0), std::nullopt);
  EXPECT_EQ(folder.get("a.bin"), "abc");
}

TEST_F(DownloadTest, DeletesTheHdMarkerOnlyForPlansWithHdPaths) {
  struct Case {
    std::string path;
    bool deletes;
  } cases[] = {{"hd/textures.pak", true},
               {"HD/textures.pak", false},
               {"hd\\textures.pak", false},
               {"hdx/a", false},
               {"data/hd/a", false}};
  for (const auto& c : cases) {
    folder.put("hd/vntr-hd.txt", "hd");
    transport.replies = {reply(403)};  // the marker goes before the first request
    EXPECT_FALSE(download({entry_for("a.bin", "abc"), entry_for(c.path, "x")}).has_value());
    EXPECT_EQ(folder.exists("hd/vntr-hd.txt"), !c.deletes) << c.path;
  }
}

TEST_F(DownloadTest, TheLauncherArrivesThroughNewAndOld) {
  folder.put("Vantorra.exe", "running");
  transport.replies = {reply(200, "new launcher")};
  ASSERT_TRUE(download({entry_for("Vantorra.exe", "new launcher")}).has_value());
  EXPECT_EQ(folder.get("Vantorra.exe"), "new launcher");
  EXPECT_EQ(folder.get("Vantorra.exe.old"), "running");
  EXPECT_FALSE(folder.exists("Vantorra.exe.new"));
}

// A full disk or a file-size limit stops a write after some of its bytes landed; the attempt
// after it must not append behind those unhashed bytes.
TEST_F(DownloadTest, AWriteCutPartWayNeverInstallsOtherBytesThanVerified) {
  const std::string content = content_of(100000);
  const Error full{"No space left on device (os error 28)"};
  struct Case {
    std::string path;
    bool cut_fails;  // the cut back fails as well: the file holds bytes that were never hashed
  } cases[] = {{"cut.bin", false}, {"uncut.bin", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string part = folder.path(c.path + ".part");
    files.cut_write(part, 4464, full);
    if (c.cut_fails) files.fail(platform::FaultyFileSystem::Op::Cut, part, full);
    transport.requests.clear();
    transport.replies = {reply(200, content), reply(200, content)};
    auto result = download({entry_for(c.path, content)});
    EXPECT_EQ(range_of(1), std::nullopt);  // no byte was counted as on hand
    if (c.cut_fails) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text, c.path + " came down damaged; run again to retry");
      EXPECT_FALSE(folder.exists(c.path));
      EXPECT_FALSE(folder.exists(c.path + ".part"));
      EXPECT_FALSE(load_state(folder.path()).contains(c.path));
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().text;
      EXPECT_EQ(folder.get(c.path), content);
      EXPECT_EQ(load_state(folder.path()).at(c.path).size, content.size());
    }
  }
}

// Each file takes its name before the next request; the batch's flushes come back to back
// after the renames, the records after the flushes, and the checkpoint after the records.
TEST_F(DownloadTest, FlushesABatchAfterItsRenamesThenCheckpoints) {
  transport.replies = {reply(200, "abc"), reply(200, "def")};
  ASSERT_TRUE(download({entry_for("a.bin", "abc"), entry_for("b.bin", "def")}).has_value());
  const std::string a = folder.path("a.bin");
  const std::string b = folder.path("b.bin");
  const std::string state = folder.path("state.json");
  std::vector<std::string> calls;
  std::copy_if(files.calls.begin(), files.calls.end(), std::back_inserter(calls),
               [](const std::string& call) { return !call.starts_with("create_directories"); });
  EXPECT_EQ(calls, (std::vector<std::string>{"open_read " + state,
                                             "metadata " + a + ".part",
                                             "open_append " + a + ".part",
                                             "write " + a + ".part",
                                             "clear_read_only " + a,
                                             "remove " + a,
                                             "rename " + a + ".part -> " + a,
                                             "metadata " + b + ".part",
                                             "open_append " + b + ".part",
                                             "write " + b + ".part",
                                             "clear_read_only " + b,
                                             "remove " + b,
                                             "rename " + b + ".part -> " + b,
                                             "sync " + a,
                                             "sync " + b,
                                             "metadata " + a,
                                             "metadata " + b,
                                             "clear_read_only " + state,
                                             "open_write " + state + ".new",
                                             "write " + state + ".new",
                                             "sync " + state + ".new",
                                             "rename " + state + ".new -> " + state}));
  EXPECT_EQ(load_state(folder.path()).size(), 2u);
}

// A failed flush is a failed write of that file: the run stops with its text, and the file has
// no record, so that the next run fetches it again; the others of the batch are recorded.
TEST_F(DownloadTest, AFailedFlushInABatchLeavesThatFileWithoutARecord) {
  files.fail(platform::FaultyFileSystem::Op::Sync, folder.path("b.bin"),
             Error{"Input/output error (os error 5)"});
  transport.replies = {reply(200, "abc"), reply(200, "def"), reply(200, "ghi")};
  auto result =
      download({entry_for("a.bin", "abc"), entry_for("b.bin", "def"), entry_for("c.bin", "ghi")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "Input/output error (os error 5)");
  const State state = load_state(folder.path());
  EXPECT_TRUE(state.contains("a.bin"));
  EXPECT_FALSE(state.contains("b.bin"));
  EXPECT_TRUE(state.contains("c.bin"));
}

// Killed after some files took their names but before their flushes: none of them has a record.
TEST_F(DownloadTest, AStopBetweenRenamesAndFlushesLeavesNoRecordOfTheBatch) {
  folder.put("state.json", state_json({{"old.bin", {1, 2, "o"}}}));
  files.stop_after(platform::FaultyFileSystem::Op::Rename, folder.path("b.bin.part"));
  transport.replies = {reply(200, "abc"), reply(200, "def"), reply(200, "ghi")};
  ASSERT_FALSE(
      download({entry_for("a.bin", "abc"), entry_for("b.bin", "def"), entry_for("c.bin", "ghi")})
          .has_value());
  EXPECT_EQ(folder.get("b.bin"), "def");
  EXPECT_EQ(load_state(folder.path()), (State{{"old.bin", {1, 2, "o"}}}));
}

// A clock that moves a second at every look, so that checkpoints fall due during a run.
class TickingTiming final : public Timing {
 public:
  Clock::time_point now() override { return time_ += std::chrono::seconds(1); }
  void sleep(std::chrono::milliseconds duration) override { time_ += duration; }

 private:
  Clock::time_point time_{std::chrono::hours(1000)};
};

std::vector<Entry> plan_of(std::size_t count, std::size_t size, std::vector<std::string>& bodies) {
  std::vector<Entry> plan;
  for (std::size_t i = 0; i < count; ++i) {
    bodies.push_back(content_of(size + i));
    plan.push_back(entry_for("folder/file-" + std::to_string(1000 + i) + ".bin", bodies.back()));
  }
  return plan;
}

// The calls that a run of the plan makes on the file system when nothing fails: where the kills
// of a test go.
std::size_t calls_of_a_clean_run(DownloadTest& test, const std::vector<Entry>& plan,
                                 const std::vector<std::string>& bodies) {
  TestFolder here;
  platform::FaultyFileSystem disk;
  TickingTiming ticking;
  for (const std::string& body : bodies) test.transport.replies.push_back(reply(200, body));
  EXPECT_TRUE(download_files(here.path(), plan, test.api, test.console, disk, ticking).has_value());
  return disk.calls.size();
}

// At most a batch of files is open at once. A checkpoint follows a batch once five times as many
// bytes were installed since the last as the state is long, or once the records since then are a
// quarter of all: small files do not wait for the end of the run, and with a second between each
// look at the clock, each of the three batches here is followed by one.
TEST_F(DownloadTest, BatchesKeepFewFilesOpenAndCheckpointsFollowTheBytesOrTheRecords) {
  for (const int size : {3, 300, 1200}) {
    SCOPED_TRACE(size);
    TestFolder here;
    platform::FaultyFileSystem disk;
    TickingTiming ticking;
    std::vector<std::string> bodies;
    const auto plan = plan_of(70, static_cast<std::size_t>(size), bodies);
    for (const std::string& body : bodies) transport.replies.push_back(reply(200, body));
    ASSERT_TRUE(download_files(here.path(), plan, api, console, disk, ticking).has_value());
    EXPECT_EQ(disk.most_open(), DurableInstalls::MAX_FILES);
    const std::string rename =
        "rename " + here.path("state.json.new") + " -> " + here.path("state.json");
    EXPECT_EQ(std::count(disk.calls.begin(), disk.calls.end(), rename), 3);
    EXPECT_EQ(load_state(here.path()).size(), 70u);
  }
}

// Killed late in a first install of many small files: the files in place without a record are at
// most a quarter of those recorded and a batch, not nearly all of them.
TEST_F(DownloadTest, AKillLateInAnInstallOfSmallFilesCostsOnlyTheFilesSinceARecentCheckpoint) {
  std::vector<std::string> bodies;
  const auto plan = plan_of(600, 200, bodies);
  const std::size_t clean_calls = calls_of_a_clean_run(*this, plan, bodies);
  TestFolder here;
  platform::FaultyFileSystem disk;
  TickingTiming ticking;
  transport.replies.clear();
  for (const std::string& body : bodies) transport.replies.push_back(reply(200, body));
  disk.cut_power_before(clean_calls * 9 / 10, platform::FaultyFileSystem::Unflushed::Kept);
  ignore_failure(download_files(here.path(), plan, api, console, disk, ticking));
  const State state = load_state(here.path());
  std::size_t unrecorded = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (here.get(plan[i].path) == bodies[i] && !state.contains(plan[i].path)) ++unrecorded;
  }
  EXPECT_GT(state.size(), 300u);
  EXPECT_LE(unrecorded, state.size() / DurableInstalls::RECORD_SHARE + DurableInstalls::MAX_FILES);
}

// After a kill or a power cut at any call of a run (the bytes written since each file's last flush
// kept, lost or kept in part), "state.json" is a whole text and no record vouches for bytes that
// are not there: a file that the next run would trust by its size and time holds what its record
// says. Among the files, a new version of one that the old state recorded (a studio that later
// rolls back must not find the new bytes trusted under the old digest), and the HD pack's marker,
// before which a batch ends and a checkpoint falls due.
TEST_F(DownloadTest, AKillOrAPowerCutAnywhereLeavesNoRecordOfBytesThatAreNotThere) {
  using Unflushed = platform::FaultyFileSystem::Unflushed;
  std::vector<std::string> bodies;
  auto plan = plan_of(3, 200, bodies);
  for (const auto& [path, size] :
       {std::pair{"big.bin", 9000}, {"hd/x.bin", 300}, {"hd/vntr-hd.txt", 10}}) {
    bodies.push_back(content_of(size));  // big.bin: more than two pages
    plan.push_back(entry_for(path, bodies.back()));
  }
  const std::string old_body(200, 'o');  // the first file's old version, of the same size
  const std::size_t clean_calls = calls_of_a_clean_run(*this, plan, bodies);
  for (const Unflushed unflushed :
       {Unflushed::Kept, Unflushed::Lost, Unflushed::EvenPagesKept, Unflushed::OddPagesKept}) {
    for (std::size_t call = 0; call <= clean_calls; ++call) {
      SCOPED_TRACE("cut before call " + std::to_string(call) + ", mode " +
                   std::to_string(static_cast<int>(unflushed)));
      TestFolder here;
      here.put(plan[0].path, old_body);
      const auto old_file = std::filesystem::path(here.path(plan[0].path));
      std::filesystem::last_write_time(
          old_file, std::filesystem::last_write_time(old_file) - std::chrono::hours(24));
      here.put("state.json",
               state_json({{plan[0].path,
                            {200, platform::metadata(old_file.string())->modified_unix,
                             digest_of(old_body)}}}));
      platform::FaultyFileSystem disk;
      TickingTiming ticking;
      transport.replies.clear();
      for (const std::string& body : bodies) transport.replies.push_back(reply(200, body));
      disk.cut_power_before(call, unflushed);
      ignore_failure(download_files(here.path(), plan, api, console, disk, ticking));
      disk.cut_power(unflushed);
      const std::string text = here.get("state.json");
      const State state = load_state(here.path());
      ASSERT_EQ(state_json(state), text);
      for (const auto& [path, known] : state) {
        const auto file = platform::metadata(here.path(path));
        if (!file.has_value() || file->size != known.size || file->modified_unix != known.modified)
          continue;  // fetched again
        ASSERT_EQ(digest_of(here.get(path)), known.sha256) << path;
      }
    }
  }
}

// A virus scanner opens a fresh file for a moment: opening the ".part" file again for its flush,
// just then, would be refused.
TEST_F(DownloadTest, FlushesThePartFileThroughTheHandleThatWroteIt) {
  const std::string part = folder.path("a.bin.part");
  files.fail(platform::FaultyFileSystem::Op::OpenAppend, part, platform::held_file_error(), 1,
             /*skip=*/1);
  transport.replies = {reply(200, "abc")};
  ASSERT_TRUE(download({entry_for("a.bin", "abc")}).has_value());
  EXPECT_EQ(folder.get("a.bin"), "abc");
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "open_append " + part), 1);
}

// "state.json" is written once at the end of a short run, whether it completes or stops.
TEST_F(DownloadTest, CheckpointsAtTheEndOfTheRunWhetherItCompletesOrStops) {
  const std::string state = folder.path("state.json");
  for (const int last_status : {200, 403}) {
    SCOPED_TRACE(last_status);
    files.calls.clear();
    transport.replies = {reply(200, "abc"), reply(200, "def"), reply(last_status, "ghi")};
    const std::string run = std::to_string(last_status);
    auto result = download({entry_for(run + "/a.bin", "abc"), entry_for(run + "/b.bin", "def"),
                            entry_for(run + "/c.bin", "ghi")});
    EXPECT_EQ(result.has_value(), last_status == 200);
    const std::string rename = "rename " + state + ".new -> " + state;
    EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), rename), 1);
    EXPECT_EQ(files.calls.back(), rename);
    EXPECT_EQ(load_state(folder.path()).contains(run + "/c.bin"), last_status == 200);
    EXPECT_TRUE(load_state(folder.path()).contains(run + "/b.bin"));
  }
}

// A ".part" file completed by an earlier run is opened once more for its flush and rename, just
// when a virus scanner may look at it: the open waits that out like every other.
TEST_F(DownloadTest, AWholePartFileFromAnEarlierRunThatIsHeldIsWaitedOut) {
  const std::string part = folder.path("a.bin.part");
  folder.put("a.bin.part", "abc");
  files.fail(platform::FaultyFileSystem::Op::OpenAppend, part, platform::held_file_error(), 2);
  ASSERT_TRUE(download({entry_for("a.bin", "abc")}).has_value());
  EXPECT_EQ(folder.get("a.bin"), "abc");
  EXPECT_EQ(timing.sleeps, (std::vector<std::chrono::milliseconds>{
                               std::chrono::milliseconds(100), std::chrono::milliseconds(200)}));
  EXPECT_TRUE(transport.requests.empty());
}

// A reply whose body never ends.
class EndlessTransport final : public HttpTransport {
 public:
  int pieces_read = 0;
  Result<std::unique_ptr<HttpReply>> send(const HttpRequest&) override {
    return std::unique_ptr<HttpReply>(new Endless(*this));
  }

 private:
  class Endless final : public HttpReply {
   public:
    explicit Endless(EndlessTransport& owner) : owner_(owner) {}
    int status() const override { return 200; }
    const Headers& headers() const override { return headers_; }
    Result<std::size_t> read_body(char* buffer, std::size_t size) override {
      ++owner_.pieces_read;
      std::fill(buffer, buffer + size, 'x');
      return size;
    }

   private:
    EndlessTransport& owner_;
    Headers headers_;
  };
};

TEST_F(DownloadTest, StopsReadingWhenTheServerSendsMoreThanTheFileHas) {
  EndlessTransport endless;
  ApiClient endless_api(endless, "https://game.test");
  auto result = download_files(folder.path(), {entry_for("a.bin", content_of(100000))}, endless_api,
                               console, files, timing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "a.bin came down damaged; run again to retry");
  EXPECT_EQ(endless.pieces_read, 2);
  EXPECT_FALSE(folder.exists("a.bin.part"));
}

TEST_F(DownloadTest, AServerThatKeepsIgnoringTheRangeCannotLoopForever) {
  const std::string content = content_of(1000);
  // Every reply is a 200 that ends after 10 bytes: each ranged request is then ignored.
  for (int i = 0; i < 200; ++i) transport.replies.push_back(reply(200, content.substr(0, 10)));
  auto result = download({entry_for("a.bin", content)});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "a.bin: the server keeps ignoring the range requested");
  EXPECT_EQ(timing.sleeps.size(), 5u);
}

TEST(TotalSize, HoldsAtTheLargestValueInsteadOfWrappingAround) {
  const auto sum = [](std::vector<std::uint64_t> sizes) {
    std::vector<Entry> entries;
    for (const auto size : sizes) entries.push_back({"f", size, ""});
    return total_size(entries);
  };
  EXPECT_EQ(sum({}), 0u);
  EXPECT_EQ(sum({1000, 2000, 3000}), 6000u);
  EXPECT_EQ(sum({UINT64_MAX - 1, 1}), UINT64_MAX);
  EXPECT_EQ(sum({UINT64_MAX, 1, 5}), UINT64_MAX);
  EXPECT_EQ(sum({1ull << 63, 1ull << 63, 1ull << 63}), UINT64_MAX);
}

}  // namespace
}  // namespace qz
