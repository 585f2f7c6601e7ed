#include "update/plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "format/manifest_path.h"
#include "platform/fs.h"
#include "platform/test_folder.h"
#include "update/state_file.h"

namespace qz {
namespace {

// Records a file as installed: its size and last-write second as they are now on disk.
Known record_of(const TestFolder& folder, const std::string& path, const std::string& sha256) {
  const auto file = platform::metadata(folder.path(path));
  return Known{file->size, file->modified_unix, sha256};
}

TEST(PlanFiles, TrustsOnlyFilesWhoseSizeTimeAndDigestMatchTheRecord) {
  TestFolder folder;
  const std::string digest(64, 'a');
  for (const std::string path :
       {"same", "touched", "other-digest", "no-record", "d/grown", "d/sub/x"}) {
    folder.put(path, "12345");
  }
  State state;
  for (const std::string path : {"same", "touched", "other-digest", "d/grown", "d/sub/x"}) {
    state[path] = record_of(folder, path, digest);
  }
  state["other-digest"].sha256 = std::string(64, 'A');
  folder.put("state.json", state_json(state));
  std::filesystem::last_write_time(
      folder.path("touched"),
      std::filesystem::last_write_time(folder.path("touched")) - std::chrono::hours(1));
  folder.put("d/grown", "123456");

  const std::vector<Entry> entries = {
      {"same", 5, digest},      {"touched", 5, digest}, {"other-digest", 5, digest},
      {"no-record", 5, digest}, {"d/grown", 5, digest}, {"missing", 5, digest},
      {"d/sub/x", 5, digest},   {"d/sub/x", 4, digest},  // the list's size must match too
  };
  auto plan = plan_files(folder.path(), entries);
  ASSERT_TRUE(plan.has_value()) << plan.error().text;
  EXPECT_EQ(*plan, (std::vector<Entry>{entries[1], entries[2], entries[3], entries[4], entries[5],
                                       entries[7]}));
  // A record is found only under the exact path text.
  const std::vector<Entry> other_separators = {{"d\\sub\\x", 5, digest}};
  EXPECT_EQ(plan_files(folder.path(), other_separators).value(), other_separators);
}

// Records are found whatever their order in the file and the list's, a repeated path counts with
// its later record, and a state that turns out malformed after matching records counts as none.
TEST(PlanFiles, MatchesRecordsInAnyOrderAndDropsThemAllForAFaultLater) {
  TestFolder folder;
  for (const std::string path : {"a", "b", "c"}) folder.put(path, "12345");
  const auto m = [&](const std::string& path) {
    return std::to_string(platform::metadata(folder.path(path))->modified_unix);
  };
  const std::string records = R"({"files":{"c":[5,)" + m("c") + R"(,"x"],"a":[5,)" + m("a") +
                              R"(,"x"],"b":[5,)" + m("b") + R"(,"old"],"b":[5,)" + m("b") +
                              R"(,"x"],"zz":[1,1,"x"]}})";
  const std::vector<Entry> entries = {{"c", 5, "x"}, {"b", 5, "x"}, {"a", 5, "x"}, {"b", 5, "y"}};
  folder.put("state.json", records);
  auto plan = plan_files(folder.path(), entries);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(*plan, std::vector<Entry>{entries[3]});
  folder.put("state.json", records + " x");
  plan = plan_files(folder.path(), entries);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(*plan, entries);
}

TEST(PlanFiles, RefusesTheWholeListAtTheFirstBadPath) {
  TestFolder folder;
  auto plan = plan_files(
      folder.path(),
      {{"a", 1, "x"}, {"b", 1, "x"}, {"c", 1, "x"}, {"data\\", 1, "x"}, {"../e", 1, "x"}});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().text, R"(bad manifest: the path "data\\" isn't inside the install)");
}

// A second name of one file on Windows, a device, the launcher's own files, a short-name shape and
// another path's download file are refused like a path that leaves the install, in both builds,
// with the same message; whichever comes first in the list counts.
TEST(PlanFiles, RefusesSecondNamesOfOneFileDevicesAndTheLaunchersFilesLikeBadPaths) {
  TestFolder folder;
  struct Case {
    std::vector<Entry> entries;
    std::string refused;
  } cases[] = {
      {{{"data/a.bin", 1, "x"}, {"data/b.bin", 1, "x"}, {"Data/A.BIN", 1, "x"}}, "Data/A.BIN"},
      {{{"x/aux.txt", 1, "x"}, {"../y", 1, "x"}}, "x/aux.txt"},
      {{{"a", 1, "x"}, {"a/../b", 1, "x"}, {"A", 1, "x"}}, "a/../b"},
      {{{"a", 1, "x"}, {"State.json", 1, "x"}}, "State.json"},
      {{{"crashes/x.dmp", 1, "x"}}, "crashes/x.dmp"},
      {{{"Vantorra.exe", 1, "x"}, {"VANTORRA.EXE.NEW.PART", 1, "x"}}, "VANTORRA.EXE.NEW.PART"},
      {{{"data/longfilename.bin", 1, "x"}, {"data/LONGFI~1.BIN", 1, "x"}}, "data/LONGFI~1.BIN"},
      {{{"data/x.bin.part", 1, "x"}, {"data/x.bin", 1, "x"}}, "data/x.bin.part"},
      {{{"x/COM0", 1, "x"}}, "x/COM0"},
  };
  for (const auto& c : cases) {
    auto plan = plan_files(folder.path(), c.entries);
    ASSERT_FALSE(plan.has_value()) << c.refused;
    EXPECT_EQ(plan.error().text, refused_path_text(c.refused));
  }
}

}  // namespace
}  // namespace qz
