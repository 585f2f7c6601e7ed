#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/owner.h"
#include "platform/test_folder.h"

namespace qz::platform {
namespace {

TEST(OwnerPosix, RootIsTheSystemAndAnotherUserIsNot) {
  auto root = is_owned_by_user_or_system("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(*root);

  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  TestFolder folder;
  folder.put("planted/a.ini", "x");
  ASSERT_EQ(::symlink(folder.path("planted").c_str(), folder.path("link").c_str()), 0);
  ASSERT_EQ(::chown(folder.path("planted").c_str(), 54321, 54321), 0);
  auto planted = is_owned_by_user_or_system(folder.path("planted"));
  ASSERT_TRUE(planted.has_value());
  EXPECT_FALSE(*planted);
  // The link is the user's own, whatever it points to; the folder it names is judged on its own.
  auto link = is_owned_by_user_or_system(folder.path("link"));
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(*link);
}

}  // namespace
}  // namespace qz::platform
