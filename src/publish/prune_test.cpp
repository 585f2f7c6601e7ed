#include "publish/prune.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/utc_time.h"
#include "platform/test_folder.h"
#include "publish/served_until.h"

namespace qz::publish {
namespace {

std::vector<std::string> releases_left(const TestFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path("area/releases"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Beyond the newest `keep`, a release goes once it stopped being served a minute ago; one that an
// edge may still serve, or whose end is not recorded, stays and is named; the served one stays.
TEST(PruneReleases, RemovesOnlyOldReleasesThatNoEdgeCanStillServe) {
  TestFolder folder;
  const Area area(folder.path("area"));
  for (const char* number : {"1", "2", "3", "4", "5", "6"}) {
    folder.put(std::string("area/releases/") + number + "/a.bin", "a");
  }
  const std::uint64_t now = 1'800'000'000;
  // 1: left long ago; 2: left 30 s ago; 3: not recorded; 4: served; 5, 6: the newest two.
  folder.put("area/served-until", "1 " + std::to_string(now - 61) + "\n2 " +
                                      std::to_string(now - 30) + "\n5 " + std::to_string(now) +
                                      "\nnot a line\n");
  const auto lines = prune_releases(area, 2, 4, now);
  EXPECT_EQ(releases_left(folder), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "release 2 is kept beyond --keep 2: it stopped being served less than 60 seconds "
                "ago and an edge may still serve it; a publish, --serve or --resign from " +
                    utc_minute((now + 30 + 59) / 60 * 60) + " on removes it",
                "release 3 is kept beyond --keep 2: when it stopped being served is not recorded "
                "in " +
                    area.root() + "/served-until; remove it by hand once no edge can serve it"}));
  // A minute on, release 2 goes too.
  EXPECT_EQ(prune_releases(area, 2, 4, now + 60).size(), 1u);
  EXPECT_EQ(releases_left(folder), (std::vector<std::string>{"3", "4", "5", "6"}));
}

}  // namespace
}  // namespace qz::publish
