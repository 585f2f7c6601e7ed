#include "update/update_game.h"

#include <gtest/gtest.h>

#include "console/scripted_console.h"
#include "platform/test_folder.h"
#include "server/fake_transport.h"
#include "update/fake_timing.h"

namespace qz {
namespace {

constexpr char ABC_DIGEST[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct UpdateGameTest : ::testing::Test {
  TestFolder folder;
  FakeTransport transport;
  ApiClient api{transport, "https://game.test"};
  ScriptedConsole console;
  FakeTiming timing;
  platform::Disk disk;

  void serve(int status, std::string body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    transport.replies.push_back(std::move(reply));
  }
  Result<Manifest> update() { return update_game(folder.path(), api, console, disk, timing); }
};

TEST_F(UpdateGameTest, DownloadsWhatIsMissingThenFindsEverythingUpToDate) {
  const std::string list =
      std::string(R"({"version":"7 beta","files":[["a.txt",3,")") + ABC_DIGEST + R"("]]})";
  serve(200, list);
  serve(200, "abc");
  auto manifest = update();
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
  EXPECT_EQ(manifest->version, "7 beta");
  EXPECT_EQ(transport.requests[0].url, "https://game.test/files/manifest.json");
  EXPECT_EQ(transport.requests[0].method, "GET");
  EXPECT_TRUE(console.stdout_text.starts_with(
      "Checking for updates...\nDownloading 1 file(s), 0 KB ...\n"));
  EXPECT_TRUE(console.stdout_text.ends_with("/s     \nUpdated to version 7 beta.\n\n"));
  EXPECT_EQ(folder.get("version.txt"), "7 beta");

  console.stdout_text.clear();
  serve(200, list);
  ASSERT_TRUE(update().has_value());
  EXPECT_EQ(console.stdout_text, "Checking for updates...\nUp to date (version 7 beta).\n\n");
  EXPECT_EQ(transport.requests.size(), 3u);
}

TEST_F(UpdateGameTest, StopsWithTheReasonAndWritesTheVersionOnlyOnceTheListIsRead) {
  struct Case {
    int status;
    std::string body, error;
    bool writes_version;
  } cases[] = {
      {404, "", "can't reach the server: https://game.test/files/manifest.json: status code 404",
       false},
      {401, "",
       "Wrong account name or password, or no account yet: make one when the launcher asks", false},
      {200, R"({"version":"8","files":[{"path":"a","size":1}]})",
       "bad manifest: Failed to read JSON: missing field `sha256` at line 1 column 45", false},
      // A list that would overwrite the launcher's own records harms like one that leaves.
      {200, R"({"version":"8","files":[["a",1,"x"],["STATE.JSON",1,"x"]]})",
       R"(bad manifest: the path "STATE.JSON" isn't inside the install)", true},
      {200, R"({"version":"9","files":[["a",1,"x"],["b",1,"x"],["c",1,"x"],["C:/x",1,"x"]]})",
       R"(bad manifest: the path "C:/x" isn't inside the install)", true},
  };
  for (const auto& c : cases) {
    transport.requests.clear();
    serve(c.status, c.body);
    auto result = update();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_EQ(folder.exists("version.txt"), c.writes_version) << c.error;
    EXPECT_EQ(transport.requests.size(), 1u);  // nothing fetched
  }
  EXPECT_EQ(folder.get("version.txt"), "9");
}

TEST_F(UpdateGameTest, PassesTheDownloadErrorOnWithoutTheClosingMessage) {
  serve(200, std::string(R"({"version":"7","files":[["a.txt",3,")") + ABC_DIGEST + R"("]]})");
  serve(403, "");
  auto result = update();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, DOWNLOAD_REFUSED_TEXT);
  EXPECT_EQ(console.stdout_text.find("Updated"), std::string::npos);
}

}  // namespace
}  // namespace qz
