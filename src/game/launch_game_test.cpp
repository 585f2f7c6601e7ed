#include "game/launch_game.h"

#include <gtest/gtest.h>

#include "console/scripted_console.h"
#include "crash/test_support.h"
#include "server/fake_transport.h"

namespace qz {
namespace {

TEST(LaunchGame, MissingClientIsNotDownloadedAndStartsNothing) {
  TestFolder install;
  std::filesystem::create_directories(install.path("client"));
  install.put("crashes/crash-1.txt", "left from an earlier run");
  ScriptedConsole console;
  FakeTransport transport;
  ApiClient api{transport, "https://game.test"};
  const auto launched = launch_game(console, api, install.path(), "2.7.1");
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error().text, "the game isn't downloaded; run again");
  EXPECT_EQ(console.stdout_text, "");
  EXPECT_TRUE(install.exists("crashes/crash-1.txt"));
  EXPECT_TRUE(transport.requests.empty());
}

}  // namespace
}  // namespace qz
