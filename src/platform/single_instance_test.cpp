#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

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

// Other spellings of one folder name the same folder, and so the same guard.
TEST(InstanceGuard, EverySpellingOfAFolderIsOneFolder) {
  TestFolder folder;
  folder.put("sub/file", "");
  std::vector<std::string> spellings = {folder.path() + "/", folder.path("sub/..")};
#ifdef _WIN32
  std::string upper = folder.path();
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  spellings.push_back(upper);
#endif
  auto held = InstanceGuard::take(folder.path());
  ASSERT_TRUE(held.has_value() && held->has_value());
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling);
    auto second = InstanceGuard::take(spelling);
    ASSERT_TRUE(second.has_value()) << second.error().text;
    EXPECT_FALSE(second->has_value());
  }
}

}  // namespace
}  // namespace qz::platform
