#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include "platform/test_folder.h"

namespace qz::platform {
namespace {

TEST(InstanceGuard, OneHolderPerFolderUntilItLetsGo) {
  TestFolder folder, other;
  auto first = InstanceGuard::take(folder.path());
  ASSERT_TRUE(first.has_value() && first->has_value());
  auto second = InstanceGuard::take(folder.path());
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
  auto elsewhere = InstanceGuard::take(other.path());
  ASSERT_TRUE(elsewhere.has_value());
  EXPECT_TRUE(elsewhere->has_value());

  first->reset();  // let go
  auto after = InstanceGuard::take(folder.path());
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->has_value());
}

}  // namespace
}  // namespace qz::platform
