/*
 * Feeds the two SID and permission rules with hand-written tables, so these cases need no real
 * permissions and run on any platform. Each table row holds the input and the expected answer, and
 * a trace names the row that failed. The last test goes through the file system instead, to show
 * that what the launcher's own user creates passes the whole check.
 */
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
  // The user's SID with a digit added or cut off must fail, as must 5440 beside 544: the whole
  // text has to match, not a prefix.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    EXPECT_EQ(is_user_or_system_sid(c.owner, user), c.trusted);
  }
  // A user whose SID could not be read trusts no owner for it.
  EXPECT_FALSE(is_user_or_system_sid("", ""));
}

// The entries Windows gives folders: a folder made below C:\ inherits an entry that lets every
// signed-in user modify it; one in the player's profile does not.
TEST(Owner, OnlyEntriesThatLetOthersChangeTheObjectAreRefused) {
  const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
  const std::string other = "S-1-5-21-1004336348-1177238915-682003330-1002";
  // Masked with CHANGE_RIGHTS, FULL leaves 0xD0046 and MODIFY leaves 0x10006 (delete, append,
  // write), so either is refused for an outsider. READ_EXECUTE leaves 0 and passes for anyone.
  constexpr std::uint32_t FULL = 0x1F01FF, MODIFY = 0x1301BF, READ_EXECUTE = 0x1200A9;
  constexpr std::uint32_t WRITE_DATA = 0x2, APPEND = 0x4, DELETE_CHILD = 0x40, DELETE = 0x10000;
  // WRITE_ATTRIBUTES (0x100) lies outside CHANGE_RIGHTS, which is why its row expects true while
  // the other single rights expect false.
  constexpr std::uint32_t WRITE_DAC = 0x40000, WRITE_OWNER = 0x80000, WRITE_ATTRIBUTES = 0x100;
  constexpr std::uint32_t GENERIC_ALL = 0x10000000, GENERIC_WRITE = 0x40000000;
  // The fields left out keep their defaults, so these are allow entries that apply to the object
  // itself. Rows that need a deny or inherit-only entry spell out the third and fourth values.
  const PermissionEntry system{"S-1-5-18", FULL}, admins{"S-1-5-32-544", FULL}, player{user, FULL};
  const struct {
    const char* name;
    std::vector<PermissionEntry> entries;
    bool alone;
  } cases[] = {
      {"the player's profile", {system, admins, player}, true},
      {"no entries at all", {}, true},
      {"below C:\\ as Windows makes it",
       {admins, system, {"S-1-5-32-545", READ_EXECUTE}, {"S-1-5-11", MODIFY}, player},
       false},
      {"inherit-only entries apply below",
       {system, admins, {"S-1-5-11", MODIFY, true, true}, {"S-1-3-0", FULL, true, true}},
       true},
      {"reading and running for everyone", {player, {"S-1-1-0", READ_EXECUTE}}, true},
      {"a deny entry grants nothing", {player, {"S-1-1-0", FULL, false}}, true},
      {"a deny entry does not cancel an allow entry",
       {{"S-1-5-11", MODIFY, false}, {"S-1-5-11", MODIFY}},
       false},
      {"writing attributes only", {{other, WRITE_ATTRIBUTES}}, true},
      {"write data", {{other, WRITE_DATA}}, false},
      {"append data", {{other, APPEND}}, false},
      {"delete a child", {{other, DELETE_CHILD}}, false},
      {"delete", {{other, DELETE}}, false},
      {"change the permissions", {{other, WRITE_DAC}}, false},
      {"take ownership", {{other, WRITE_OWNER}}, false},
      {"generic all", {{"S-1-5-32-545", GENERIC_ALL}}, false},
      {"generic write", {{"S-1-5-32-545", GENERIC_WRITE}}, false},
      {"an entry whose SID could not be read", {{"", WRITE_DATA}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lets_only_user_or_system_change(c.entries, user), c.alone);
  }
}

TEST(Owner, AFolderTheLauncherMadeIsItsUsers) {
  TestFolder folder;
  folder.put("settings/a.ini", "x");
  for (const char* path : {"settings", "settings/a.ini"}) {
    auto owned = only_user_or_system_may_change(folder.path(path));
    ASSERT_TRUE(owned.has_value()) << owned.error().text;
    EXPECT_TRUE(*owned) << path;
  }
  // A path that does not exist gives an error rather than false, so a caller can tell "not there"
  // from "someone else may change it".
  EXPECT_FALSE(only_user_or_system_may_change(folder.path("missing")).has_value());
}

}  // namespace
}  // namespace qz::platform
