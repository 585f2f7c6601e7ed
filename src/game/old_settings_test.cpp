#include "game/old_settings.h"

#include <gtest/gtest.h>

#include "console/scripted_console.h"
#include "crash/test_support.h"
#include "platform/owner.h"

namespace qz {
namespace {

struct OldSettings : ::testing::Test {
  TestFolder folder;
  ScriptedConsole console;
  void bring_over() {
    bring_over_old_settings(console, folder.path("old"), folder.path("client/corvale-config"),
                            platform::only_user_or_system_may_change);
  }
};

TEST_F(OldSettings, CopiesTheWholeTreeOnce) {
  folder.put("old/settings.ini", "volume=3");
  folder.put("old/keys/bindings.txt", "W forward");
  std::filesystem::create_directories(folder.path("old/empty"));
  bring_over();
  EXPECT_EQ(folder.get("client/corvale-config/settings.ini"), "volume=3");
  EXPECT_EQ(folder.get("client/corvale-config/keys/bindings.txt"), "W forward");
  EXPECT_TRUE(std::filesystem::is_directory(folder.path("client/corvale-config/empty")));

  folder.put("client/corvale-config/settings.ini", "volume=9");
  bring_over();
  EXPECT_EQ(folder.get("client/corvale-config/settings.ini"), "volume=9");
  EXPECT_EQ(console.stderr_text, "");
}

TEST_F(OldSettings, NothingWhenTheSettingsExistAsAFileOrTheOldFolderIsMissing) {
  folder.put("old/settings.ini", "volume=3");
  folder.put("client/corvale-config", "a file");
  bring_over();
  EXPECT_EQ(folder.get("client/corvale-config"), "a file");

  TestFolder other;
  bring_over_old_settings(console, other.path("missing"), other.path("client/corvale-config"),
                          platform::only_user_or_system_may_change);
  EXPECT_FALSE(other.exists("client/corvale-config"));
  other.put("old-file", "not a folder");
  bring_over_old_settings(console, other.path("old-file"), other.path("client/corvale-config"),
                          platform::only_user_or_system_may_change);
  EXPECT_FALSE(other.exists("client/corvale-config"));
  EXPECT_EQ(console.stderr_text, "");
}

// Another user of the machine may have made the old folder, or any folder above it, or may write
// into one of them or change a file in it, to plant the player's settings: the copy is skipped as
// if there were no old folder.
TEST_F(OldSettings, OnlyAFolderThatOnlyThePlayerOrTheSystemMayChangeIsCopied) {
  const std::string old = folder.path("projects/galmere/old");
  folder.put("projects/galmere/old/settings.ini", "volume=3");
  folder.put("projects/galmere/old/keys/bindings.txt", "W forward");
  const struct {
    const char* name;
    std::string untrusted;   // another user may change it
    std::string unreadable;  // its owner or permissions cannot be read
    bool copied;
  } cases[] = {
      {"all the player's", "", "", true},
      {"the old folder open to others", old, "", false},
      {"a folder above it open to others", folder.path("projects"), "", false},
      {"permissions that cannot be read", "", folder.path("projects/galmere"), false},
      {"a file in it open to others", folder.path("projects/galmere/old/settings.ini"), "", false},
      {"a folder in it open to others", folder.path("projects/galmere/old/keys"), "", false},
      {"a file deeper in it open to others", folder.path("projects/galmere/old/keys/bindings.txt"),
       "", false},
      {"a file whose permissions cannot be read", "",
       folder.path("projects/galmere/old/keys/bindings.txt"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder target;
    bring_over_old_settings(console, old, target.path("corvale-config"),
                            [&](const std::string& path) -> Result<bool> {
                              if (path == c.unreadable) return Error{"Access is denied."};
                              return path != c.untrusted;
                            });
    EXPECT_EQ(target.exists("corvale-config"), c.copied);
  }
  EXPECT_EQ(console.stderr_text, "");
}

TEST_F(OldSettings, AFailedCopyIsToldOnStandardError) {
  folder.put("old/a/settings.ini", "x");
  folder.put("client", "a file where the client folder should be");
  bring_over();
  EXPECT_TRUE(console.stderr_text.starts_with("(couldn't bring over your old settings: "));
  EXPECT_TRUE(console.stderr_text.ends_with(")\n"));
  EXPECT_NE(console.stderr_text.find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace qz
