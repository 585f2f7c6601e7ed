#include "update/version_file.h"

#include <gtest/gtest.h>

#include "platform/test_folder.h"

namespace qz {
namespace {

TEST(WriteVersion, WritesTheBytesUnchanged) {
  TestFolder folder;
  write_version(folder.path(), "1.2\r\nbeta");
  EXPECT_EQ(folder.get("version.txt"), "1.2\r\nbeta");
  write_version(folder.path(), "3");
  EXPECT_EQ(folder.get("version.txt"), "3");
  write_version(folder.path("missing-folder"), "4");  // ignored
}

}  // namespace
}  // namespace qz
