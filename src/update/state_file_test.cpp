#include "update/state_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/faulty_file_system.h"
#include "platform/test_folder.h"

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

// After every store the file holds exactly the one text form of the records so far, whatever the
// file held before.
TEST(StateFile, KeepsTheFileInTheOneFormAfterEveryStore) {
  const std::string valid = R"({"files":{"m":{"size":1,"modified":2,"sha256":"x"}}})";
  const std::pair<const char*, std::optional<std::string>> starts[] = {
      {"no file", std::nullopt},
      {"the one form", valid},
      {"white space and array records", " {\"files\":{\"m\":[1,2,\"x\"]}}\n"},
      {"unreadable", valid + " and more"},
      {"blanks after the text", valid + std::string(300, ' ')},
      {"longer than the new content", std::string(10000, ' ') + "{}"},
  };
  const std::pair<std::string, Known> stores[] = {
      {"m", {1, 2, "x"}},
      {"z", {3, 4, "z"}},
      {"a", {5, 6, "a"}},
      {"m", {123456789, 0, "a much longer digest text"}},
      {"m", {0, 0, ""}},
      {"a", {7, 7, "b"}},
  };
  for (const auto& [name, start] : starts) {
    SCOPED_TRACE(name);
    TestFolder folder;
    if (start) folder.put("state.json", *start);
    platform::Disk disk;
    StateFile file(disk, folder.path());
    State expected = load_state(folder.path());
    for (const auto& [path, known] : stores) {
      file.store(path, known);
      expected.insert_or_assign(path, known);
      ASSERT_EQ(folder.get("state.json"), state_json(expected)) << "after " << path;
    }
  }
}

const State OLD{{"a", {1, 100, "aa"}}, {"b", {22, 200, "bb"}}, {"c", {3, 300, "cc"}}};

// A store that makes the text shorter, longer or keeps its length, in the middle of the file.
struct Change {
  const char* name;
  std::string path;
  Known known;
} const CHANGES[] = {
    {"shrinking", "b", {2, 200, "bb"}},
    {"growing", "b", {222, 200, "bb"}},
    {"same length", "b", {23, 201, "bc"}},
    {"added between", "ab", {4, 400, "dd"}},
    {"added last", "d", {4, 400, "dd"}},
};

State with(const Change& change) {
  State state = OLD;
  state.insert_or_assign(change.path, change.known);
  return state;
}

struct StateFileFaults : ::testing::Test {
  TestFolder folder;
  platform::FaultyFileSystem files;
  const std::string path = folder.path("state.json");
  StateFileFaults() { folder.put("state.json", state_json(OLD)); }
};

// A full disk stops the write after any of its bytes: the old bytes of the range go back, and the
// file reads as before. The record is not kept, so the next store leaves it out too.
TEST_F(StateFileFaults, AWriteThatFailsAtAnyByteLeavesTheOldRecords) {
  const Error full{"No space left on device (os error 28)"};
  for (const Change& change : CHANGES) {
    SCOPED_TRACE(change.name);
    const std::size_t longest = state_json(with(change)).size() + 1;
    for (std::size_t lands = 0; lands <= longest; ++lands) {
      folder.put("state.json", state_json(OLD));
      StateFile file(files, folder.path());
      files.cut_write(path, lands, full);
      file.store(change.path, change.known);
      ASSERT_EQ(load_state(folder.path()), OLD) << lands << " bytes landed";
      file.store("e", {5, 500, "ee"});
      State next = OLD;
      next["e"] = {5, 500, "ee"};
      ASSERT_EQ(folder.get("state.json"), state_json(next)) << lands << " bytes landed";
    }
  }
}

// The process killed at any step of a store: before the write the old records, after it the new
// ones, also where the blanks that cover a shorter text's old tail have not been cut yet.
TEST_F(StateFileFaults, AStopAtAnyStepLeavesTheOldOrTheNewRecords) {
  const std::pair<Op, bool> stops[] = {{Op::OpenOverwrite, false}, {Op::Write, true},
                                       {Op::Cut, true}};
  for (const Change& change : CHANGES) {
    for (const auto& [op, after_write] : stops) {
      SCOPED_TRACE(std::string(change.name) + ", stopped after op " +
                   std::to_string(static_cast<int>(op)));
      folder.put("state.json", state_json(OLD));
      platform::FaultyFileSystem stopping;
      StateFile file(stopping, folder.path());
      stopping.stop_after(op, path);
      file.store(change.path, change.known);
      EXPECT_EQ(load_state(folder.path()), after_write ? with(change) : OLD);
    }
  }
  // Where the text shrinks, the stop falls between the write and the cut.
  platform::FaultyFileSystem stopping;
  folder.put("state.json", state_json(OLD));
  StateFile file(stopping, folder.path());
  stopping.stop_after(Op::Write, path);
  file.store(CHANGES[0].path, CHANGES[0].known);
  EXPECT_TRUE(stopping.stopped());
  EXPECT_EQ(folder.get("state.json"), state_json(with(CHANGES[0])) + " ");
}

// Windows refuses to cut a file that another program has mapped: the blanks stay, the file reads
// as the new records, and a later store writes over them and cuts them once it may.
TEST_F(StateFileFaults, ARefusedCutLeavesTheNewRecordsFollowedByBlanks) {
  const Error mapped{
      "The requested operation cannot be performed on a file with a user-mapped section open. (os "
      "error 1224)"};
  files.fail(Op::Cut, path, mapped, 2);
  StateFile file(files, folder.path());
  State expected = OLD;
  file.store("b", {2, 200, "bb"});  // one byte shorter
  expected["b"] = {2, 200, "bb"};
  EXPECT_EQ(folder.get("state.json"), state_json(expected) + " ");
  file.store("a", {1, 1, "a"});  // shorter again
  expected["a"] = {1, 1, "a"};
  EXPECT_EQ(load_state(folder.path()), expected);
  EXPECT_EQ(folder.get("state.json").size(), state_json(OLD).size());
  file.store("c", {3, 301, "cc"});  // the same length; the cut is allowed again
  expected["c"] = {3, 301, "cc"};
  EXPECT_EQ(folder.get("state.json"), state_json(expected));
}

// A record of the same length is written where it stands, and a record added after the others
// writes itself and the closing brackets: what a store writes does not grow with the file.
TEST_F(StateFileFaults, WritesOnlyTheBytesThatChange) {
  StateFile file(files, folder.path());
  const std::string text = state_json(OLD);
  file.store("b", {22, 201, "bc"});
  const std::size_t b_at = text.find(R"("b":)");
  const std::string record = R"("b":{"size":22,"modified":201,"sha256":"bc"})";
  file.store("d", {4, 400, "dd"});
  const std::string added = R"(,"d":{"size":4,"modified":400,"sha256":"dd"}}})";
  EXPECT_EQ(files.calls,
            (std::vector<std::string>{
                "open_read " + path,
                "open_overwrite " + path,
                "write " + path + " at " + std::to_string(b_at) + ", " +
                    std::to_string(record.size()) + " bytes",
                "write " + path + " at " + std::to_string(text.size() - 2) + ", " +
                    std::to_string(added.size()) + " bytes",
            }));
  file.flush();
  EXPECT_EQ(files.calls.back(), "sync " + path);
}

}  // namespace
}  // namespace qz
