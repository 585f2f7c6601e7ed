#include "platform/owner.h"

#include <gtest/gtest.h>

#include "platform/test_folder.h"

namespace qz::platform {
namespace {

TEST(Owner, OnlyTheUserAdministratorsAndSystemAreTrusted) {
  const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
  const struct {
    std::string owner;
    bool trusted;
  } cases[] = {
      {user, true},
      {"S-1-5-32-544", true},                                    // Administrators
      {"S-1-5-18", true},                                        // SYSTEM
      {"S-1-5-21-1004336348-1177238915-682003330-1002", false},  // another user of the machine
      {user + "0", false},
      {"S-1-5-21-1004336348-1177238915-682003330-100", false},
      {"S-1-5-32-545", false},  // Users
      {"S-1-5-32-5440", false},
      {"S-1-5-11", false},  // Authenticated Users
      {"S-1-1-0", false},   // Everyone
      {"S-1-3-0", false},   // Creator Owner
      {"S-1-5-19", false},  // LocalService
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    EXPECT_EQ(is_user_or_system_sid(c.owner, user), c.trusted);
  }
  // A user whose SID could not be read trusts no owner for it.
  EXPECT_FALSE(is_user_or_system_sid("", ""));
}

TEST(Owner, AFolderTheLauncherMadeIsItsUsers) {
  TestFolder folder;
  folder.put("settings/a.ini", "x");
  for (const char* path : {"settings", "settings/a.ini"}) {
    auto owned = is_owned_by_user_or_system(folder.path(path));
    ASSERT_TRUE(owned.has_value()) << owned.error().text;
    EXPECT_TRUE(*owned) << path;
  }
  EXPECT_FALSE(is_owned_by_user_or_system(folder.path("missing")).has_value());
}

}  // namespace
}  // namespace qz::platform
