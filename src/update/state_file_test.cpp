#include "update/state_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/faulty_file_system.h"
#include "platform/syserror.h"
#include "platform/test_folder.h"
#include "update/fake_timing.h"

namespace qz {
namespace {

using Op = platform::FaultyFileSystem::Op;

TEST(LoadState, GivesAnEmptyStateForAnyFault) {
  TestFolder folder;
  EXPECT_TRUE(load_state(folder.path()).empty());
  for (const std::string bad :
       {R"({"files":{}} x)", R"({"files":{"a":{"size":1,"sha256":"x"},"b":[1,2,"y"]}})", "",
        "\xEF\xBB\xBF{\"files\":{}}"}) {
    folder.put("state.json", bad);
    EXPECT_TRUE(load_state(folder.path()).empty()) << bad;
  }
  folder.put("state.json", "{\"files\":{\"a\":[1,2,\"x\"]}} \t\r\n");
  EXPECT_EQ(load_state(folder.path()), (State{{"a", {1, 2, "x"}}}));
}

const State OLD{{"a", {1, 100, "aa"}}, {"b", {22, 200, "bb"}}, {"c", {3, 300, "cc"}}};

struct StateFileTest : ::testing::Test {
  TestFolder folder;
  platform::FaultyFileSystem files;
  FakeTiming timing;
  const std::string path = folder.path("state.json");
  const std::string temporary = folder.path("state.json.new");
  StateFileTest() { folder.put("state.json", state_json(OLD)); }
  // OLD with b changed and d added.
  static State changed() {
    State state = OLD;
    state["b"] = {222, 201, "bc"};
    state["d"] = {4, 400, "dd"};
    return state;
  }
  static void change(StateFile& file) {
    file.store("b", {222, 201, "bc"});
    file.store("d", {4, 400, "dd"});
  }
};

// Records wait in memory; a checkpoint replaces the whole file with the one text form of them,
// whatever the file held before, and a checkpoint with nothing new writes nothing.
TEST_F(StateFileTest, ACheckpointWritesTheWholeTextUnderANameOfItsOwnThenRenamesIt) {
  const std::string valid = R"({"files":{"m":{"size":1,"modified":2,"sha256":"x"}}})";
  const std::pair<const char*, std::optional<std::string>> starts[] = {
      {"no file", std::nullopt},
      {"the one form", valid},
      {"white space and array records", " {\"files\":{\"m\":[1,2,\"x\"]}}\n"},
      {"unreadable", valid + " and more"},
  };
  for (const auto& [name, start] : starts) {
    SCOPED_TRACE(name);
    TestFolder here;
    if (start) here.put("state.json", *start);
    const std::string before = here.get("state.json");
    platform::FaultyFileSystem disk;
    StateFile file(disk, timing, here.path());
    State expected = load_state(here.path());
    file.store("z", {3, 4, "z"});
    file.store("m", {5, 6, "a much longer digest"});
    expected["z"] = {3, 4, "z"};
    expected["m"] = {5, 6, "a much longer digest"};
    EXPECT_EQ(here.get("state.json"), before);  // nothing written before the checkpoint
    disk.calls.clear();
    file.checkpoint();
    EXPECT_EQ(here.get("state.json"), state_json(expected));
    EXPECT_FALSE(here.exists("state.json.new"));
    const std::string at = here.path("state.json");
    EXPECT_EQ(disk.calls,
              (std::vector<std::string>{"clear_read_only " + at, "open_write " + at + ".new",
                                        "write " + at + ".new", "sync " + at + ".new",
                                        "rename " + at + ".new -> " + at}));
    disk.calls.clear();
    file.checkpoint();
    EXPECT_TRUE(disk.calls.empty());
  }
}

// Killed, or the power gone, at any call of a checkpoint: the file reads as the old text or as
// the new one, never as a third.
TEST_F(StateFileTest, AKillOrAPowerCutAtAnyCallLeavesTheOldOrTheNewText) {
  using Unflushed = platform::FaultyFileSystem::Unflushed;
  const std::string old_text = state_json(OLD);
  const std::string new_text = state_json(changed());
  for (const Unflushed unflushed :
       {Unflushed::Kept, Unflushed::Lost, Unflushed::EvenPagesKept, Unflushed::OddPagesKept}) {
    for (std::size_t call = 0; call <= 5; ++call) {
      SCOPED_TRACE("cut before call " + std::to_string(call) + ", mode " +
                   std::to_string(static_cast<int>(unflushed)));
      folder.put("state.json", old_text);
      platform::FaultyFileSystem cut;
      StateFile file(cut, timing, folder.path());
      change(file);
      cut.calls.clear();
      cut.cut_power_before(call, unflushed);
      file.checkpoint();
      cut.cut_power(unflushed);
      const std::string now = folder.get("state.json");
      EXPECT_TRUE(now == old_text || now == new_text) << now;
      EXPECT_EQ(now == new_text, call == 5);  // only once the rename is done
    }
  }
}

// A full disk at the checkpoint, with the file in another valid form: the old file stays as it
// was, the run goes on, and the next checkpoint writes the records.
TEST_F(StateFileTest, AFullDiskLeavesTheOldFileAndTheNextCheckpointTriesAgain) {
  const std::string other_form = "{\"files\":{\"a\":[1,100,\"aa\"]}}\n";
  folder.put("state.json", other_form);
  const Error full{"No space left on device (os error 28)"};
  files.cut_write(temporary, 10, full);
  StateFile file(files, timing, folder.path());
  file.store("d", {4, 400, "dd"});
  file.checkpoint();
  EXPECT_EQ(folder.get("state.json"), other_form);
  EXPECT_FALSE(folder.exists("state.json.new"));
  file.checkpoint();
  EXPECT_EQ(load_state(folder.path()), (State{{"a", {1, 100, "aa"}}, {"d", {4, 400, "dd"}}}));
}

// Another program holding the file is waited out, as for every other file; a read-only mark is
// cleared; a file held for good loses this checkpoint's write silently.
TEST_F(StateFileTest, AHeldOrReadOnlyFileIsWaitedOutOrClearedThenGivenUp) {
  files.read_only.insert(path);
  files.fail(Op::Rename, temporary, platform::held_file_error(), 2);
  StateFile file(files, timing, folder.path());
  change(file);
  file.checkpoint();
  EXPECT_EQ(load_state(folder.path()), changed());
  EXPECT_EQ(timing.sleeps.size(), 2u);

  files.fail(Op::Rename, temporary, platform::held_file_error(),
             platform::FaultyFileSystem::ALWAYS);
  file.store("e", {5, 500, "ee"});
  file.checkpoint();
  EXPECT_EQ(load_state(folder.path()), changed());
  EXPECT_FALSE(folder.exists("state.json.new"));
}

}  // namespace
}  // namespace qz
