#include "update/install.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/fs.h"
#include "platform/test_folder.h"

namespace qz {
namespace {

TEST(InstallFile, RenamesIntoPlaceAndRecordsBesideEarlierRecords) {
  TestFolder folder;
  platform::Disk disk;
  save_state(folder.path(), {{"old", {1, 2, "o"}}});
  StateFile state(folder.path());
  const Entry entry{"d/new.bin", 3, "n"};
  const std::string target = install_target(folder.path(), entry);
  EXPECT_EQ(target, folder.path("d/new.bin"));
  folder.put("d/new.bin.part", "abc");  // the target does not exist yet
  ASSERT_TRUE(
      install_file(disk, folder.path(), entry, target + ".part", target, state).has_value());
  EXPECT_EQ(folder.get("d/new.bin"), "abc");
  EXPECT_FALSE(folder.exists("d/new.bin.part"));
  const auto file = platform::metadata(folder.path("d/new.bin"));
  const State expected{{"old", {1, 2, "o"}}, {"d/new.bin", {3, file->modified_unix, "n"}}};
  EXPECT_EQ(state.records(), expected);
  EXPECT_EQ(load_state(folder.path()), expected);

  folder.put("d/new.bin.part", "abcd");  // a replacement
  ASSERT_TRUE(
      install_file(disk, folder.path(), {"d/new.bin", 4, "m"}, target + ".part", target, state)
          .has_value());
  EXPECT_EQ(folder.get("d/new.bin"), "abcd");
  EXPECT_EQ(load_state(folder.path()).at("d/new.bin").sha256, "m");
}

TEST(InstallFile, SwapsTheLauncherThroughNewAndOld) {
  TestFolder folder;
  platform::Disk disk;
  folder.put("Vantorra.exe", "running");
  folder.put("Vantorra.exe.old", "older");
  StateFile state(folder.path());
  const Entry entry{"Vantorra.exe", 5, "v"};
  const std::string target = install_target(folder.path(), entry);
  EXPECT_EQ(target, folder.path("Vantorra.exe.new"));
  folder.put("Vantorra.exe.new.part", "fresh");
  ASSERT_TRUE(
      install_file(disk, folder.path(), entry, target + ".part", target, state).has_value());
  EXPECT_EQ(folder.get("Vantorra.exe"), "fresh");
  EXPECT_EQ(folder.get("Vantorra.exe.old"), "running");
  EXPECT_FALSE(folder.exists("Vantorra.exe.new"));
  EXPECT_EQ(state.records().at("Vantorra.exe").size, 5u);
}

TEST(InstallFile, TreatsOtherSpellingsOfTheLauncherAsOrdinaryFiles) {
  TestFolder folder;
  platform::Disk disk;
  EXPECT_EQ(install_target(folder.path(), {"vantorra.exe", 1, "x"}), folder.path("vantorra.exe"));
  EXPECT_EQ(install_target(folder.path(), {"bin/Vantorra.exe", 1, "x"}),
            folder.path("bin/Vantorra.exe"));
}

TEST(InstallFile, KeepsThePartFileWhenTheRenameFails) {
  TestFolder folder;
  platform::Disk disk;
  StateFile state(folder.path());
  folder.put("x.part", "abc");
  folder.put("x/inner", "a folder in the way");
  const Entry entry{"x", 3, "n"};
  auto installed =
      install_file(disk, folder.path(), entry, folder.path("x.part"), folder.path("x"), state);
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().text.find("(os error "), std::string::npos) << installed.error().text;
  EXPECT_TRUE(folder.exists("x.part"));
  EXPECT_TRUE(state.records().empty());
  EXPECT_FALSE(folder.exists("state.json"));
}

}  // namespace
}  // namespace qz
