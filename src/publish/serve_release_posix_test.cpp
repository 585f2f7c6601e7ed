// Listing an area's releases and switching between them, in real folders. POSIX only: the area's
// switch is a symbolic link.
#include "publish/serve_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/test_folder.h"
#include "publish/area_serial.h"
#include "publish/publish.h"
#include "publish/releases.h"
#include "publish/served_until.h"

namespace qz::publish {
namespace {

class ServeReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* version : {"1.0", "1.1"}) {
      folder.put("game/a.bin", std::string("bytes of ") + version);
      folder.put("game/data/b.bin", "same");
      Options options;
      options.area = folder.path("area");
      options.version = version;
      options.game_folder = folder.path("game");
      auto published = publish(options);
      ASSERT_TRUE(published.has_value()) << published.error().text;
    }
  }
  unsigned served() const {
    auto number = area.served_release();
    EXPECT_TRUE(number.has_value() && number->has_value());
    return number.has_value() && number->has_value() ? **number : 0;
  }
  void sign_release(unsigned number) const {
    const std::string list = "area/releases/" + std::to_string(number) + "/manifest.json";
    std::string text = folder.get(list);
    text.insert(1, R"("signature":{"serial":7},)");
    folder.put(list, text);
  }

  TestFolder folder;
  Area area{folder.path("area")};
};

TEST_F(ServeReleaseTest, ListsEveryReleaseAndMarksTheServedOne) {
  auto text = list_releases(area);
  ASSERT_TRUE(text.has_value()) << text.error().text;
  const std::string listed = *text;
  EXPECT_NE(listed.find("  1: version 1.0, "), std::string::npos) << listed;
  EXPECT_NE(listed.find(", 2 file(s), 16 bytes\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("* 2: version 1.1, "), std::string::npos) << listed;
  EXPECT_NE(listed.find(" UTC, 2 file(s), 16 bytes (served)\n"), std::string::npos) << listed;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2);
}

TEST_F(ServeReleaseTest, SwitchesBackAndForthToWholeReleases) {
  auto back = serve_release(area, 1);
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_EQ(back->line, "Serving release 1 (version 1.0).\n");
  EXPECT_TRUE(back->warnings.empty());
  EXPECT_EQ(served(), 1u);
  EXPECT_EQ(folder.get("area/files/a.bin"), "bytes of 1.0");
  EXPECT_EQ(serve_release(area, 1).value().line, "Release 1 is served already.\n");
  EXPECT_EQ(serve_release(area, 2).value().line, "Serving release 2 (version 1.1).\n");
  EXPECT_EQ(served(), 2u);
}

// A switch to a kept release is the publish's own: the area folder is flushed after it, and a
// flush that fails is said for what it is, the release served all the same.
TEST_F(ServeReleaseTest, TheSwitchIsFollowedByTheAreaFoldersFlush) {
  std::vector<Step> steps;
  auto back = serve_release(area, 1, {}, [&](Step step) -> Result<void> {
    steps.push_back(step);
    return ok();
  });
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_EQ(steps, (std::vector<Step>{Step::Switch, Step::FlushArea, Step::Prune}));
  auto unflushed = serve_release(area, 2, {}, [](Step step) -> Result<void> {
    if (step == Step::FlushArea) return Error{"Input/output error"};
    return ok();
  });
  ASSERT_TRUE(unflushed.has_value()) << unflushed.error().text;
  EXPECT_EQ(served(), 2u);
  EXPECT_EQ(
      unflushed->warnings,
      std::vector<std::string>{"release 2 is served, but the flush of " + folder.path("area") +
                               " failed (Input/output error): after a crash of the machine "
                               "the area may serve the release before it again"});
}

// Publishes and switches close together remove no release an edge may still serve: each switch
// records when the release it leaves stopped being served, and releases before it (no record yet)
// stopped at the latest when it began; once that is a minute ago, they go.
TEST_F(ServeReleaseTest, OldReleasesStayAMinuteAfterTheyStoppedBeingServed) {
  Options options;
  options.area = folder.path("area");
  options.version = "1.2";
  options.game_folder = folder.path("game");
  options.keep = 1;
  auto third = publish(options);
  ASSERT_TRUE(third.has_value()) << third.error().text;
  ASSERT_EQ(third->warnings.size(), 2u);
  for (const unsigned number : {1u, 2u}) {
    EXPECT_EQ(third->warnings[number - 1].rfind("release " + std::to_string(number) +
                                                    " is kept beyond --keep 1: it stopped being "
                                                    "served less than 60 seconds ago",
                                                0),
              0u)
        << third->warnings[number - 1];
  }
  const auto until = read_served_until(area);
  ASSERT_EQ(until.size(), 2u);
  EXPECT_LE(until.at(1), until.at(2));
  // A minute later (the record moved back), --serve 1 removes release 2; release 3, which it
  // leaves now, is the newest.
  folder.put("area/served-until", "1 1000\n2 1000\n");
  auto back = serve_release(area, 1, {nullptr, std::nullopt, 1});
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_FALSE(folder.exists("area/releases/2"));
  EXPECT_TRUE(folder.exists("area/releases/3"));
  EXPECT_TRUE(back->warnings.empty());
  EXPECT_EQ(served(), 1u);
}

TEST_F(ServeReleaseTest, RefusesAReleaseThatIsNotWholeOrMissingAndServesOnWhatItServed) {
  std::filesystem::remove(folder.path("area/releases/1/data/b.bin"));
  folder.put("area/releases/1/a.bin", "short");
  auto refused = serve_release(area, 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text,
            "release 1 is not whole:\n  a.bin has 5 bytes, not 12\n  data/b.bin is missing");
  auto unknown = serve_release(area, 9);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text.rfind("release 9 can't be served: can't read ", 0), 0u)
      << unknown.error().text;
  EXPECT_EQ(served(), 2u);
}

// An unsigned area may be switched to a signed release; from then on the area serves signed lists
// and a switch without the key is refused.
TEST_F(ServeReleaseTest, ServesASignedReleaseAndThenNoUnsignedOneWithoutTheKey) {
  sign_release(1);
  EXPECT_EQ(serve_release(area, 1).value().line, "Serving release 1 (version 1.0).\n");
  EXPECT_NE(list_releases(area).value().find("* 1: version 1.0, "), std::string::npos);
  EXPECT_NE(list_releases(area).value().find(" bytes, signed (served)\n"), std::string::npos);
  auto refused = serve_release(area, 2);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, signed_area_needs_key(area));
  EXPECT_EQ(served(), 1u);
}

}  // namespace
}  // namespace qz::publish
