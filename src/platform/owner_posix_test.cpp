/*
 * Checks the owner and mode-bit rules on real files in a TestFolder, first by giving a folder to
 * another user, then by setting one mode after another on the same file and folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/owner.h"
#include "platform/test_folder.h"

namespace qz::platform {
namespace {

TEST(OwnerPosix, RootIsTheSystemAndAnotherUserIsNot) {
  auto root = only_user_or_system_may_change("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(*root);

  // Only the check of "/" runs for an ordinary user, since chown to another user needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  TestFolder folder;
  folder.put("planted/a.ini", "x");
  ASSERT_EQ(::symlink(folder.path("planted").c_str(), folder.path("link").c_str()), 0);
  // 54321 is neither 0 nor the effective user here, so the owner test fails whatever the mode bits
  // say.
  ASSERT_EQ(::chown(folder.path("planted").c_str(), 54321, 54321), 0);
  auto planted = only_user_or_system_may_change(folder.path("planted"));
  ASSERT_TRUE(planted.has_value());
  EXPECT_FALSE(*planted);
  // The link is the user's own, whatever it points to; the folder it names is judged on its own.
  auto link = only_user_or_system_may_change(folder.path("link"));
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(*link);
}

TEST(OwnerPosix, WhatTheGroupOrOthersMayWriteIsNotTheUsersAlone) {
  TestFolder folder;
  folder.put("a.ini", "x");
  const struct {
    const char* path;
    mode_t mode;
    bool alone;
  } cases[] = {
      {"a.ini", 0644, true},   {"a.ini", 0600, true}, {"a.ini", 0664, false},
      {"a.ini", 0646, false},  {"", 0755, true},      {"", 0775, false},
      {"", 0757, false},       {"", 01777, true},  // sticky: others add only entries of their own
      {"a.ini", 01666, false},
  };
  for (const auto& c : cases) {
    // The mode appears in decimal in a failure message: 0644 shows as 420.
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.mode));
    ASSERT_EQ(::chmod(folder.path(c.path).c_str(), c.mode), 0);
    auto alone = only_user_or_system_may_change(folder.path(c.path));
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(*alone, c.alone);
  }
}

}  // namespace
}  // namespace qz::platform
