// Publishing into real folders. POSIX only: the area's switch is a symbolic link, which Wine's
// test prefix cannot be relied on to make.
#include "publish/publish.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "format/manifest_json.h"
#include "format/strict_reader.h"
#include "platform/sha256.h"
#include "platform/test_folder.h"

namespace qz::publish {
namespace {

namespace fs = std::filesystem;

std::string sha256_of(std::string_view bytes) {
  platform::Sha256 hash;
  hash.update(bytes);
  return hash.hex_digest();
}

std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class PublishTest : public ::testing::Test {
 protected:
  Options options(std::string version) const {
    Options o;
    o.area = folder.path("area");
    o.version = std::move(version);
    o.game_folder = folder.path("game");
    return o;
  }
  Options with_hd(Options o, std::string hd_version) const {
    o.hd_folder = folder.path("hd");
    o.hd_version = std::move(hd_version);
    return o;
  }
  // The served list, read back from AREA/files.
  Manifest served(const std::string& list = "manifest.json") const {
    auto read = parse_manifest(folder.get("area/files/" + list));
    EXPECT_TRUE(read.has_value()) << list;
    return read.has_value() ? *read : Manifest{};
  }
  // Every file of the served lists is in place with its listed bytes.
  void expect_served_area_whole() const {
    for (const char* list : {"manifest.json", "hd-manifest.json"}) {
      if (!folder.exists(std::string("area/files/") + list)) continue;
      EXPECT_EQ(gunzip(folder.get(std::string("area/files/") + list + ".gz")),
                folder.get(std::string("area/files/") + list));
      for (const Entry& entry : served(list).files) {
        const std::string bytes = folder.get("area/files/" + entry.path);
        EXPECT_EQ(bytes.size(), entry.size) << entry.path;
        EXPECT_EQ(sha256_of(bytes), entry.sha256) << entry.path;
      }
    }
  }
  std::string serving() const { return fs::read_symlink(folder.path("area/files")).string(); }

  TestFolder folder;
};

Entry entry_of(std::string path, std::string_view bytes) {
  return {std::move(path), bytes.size(), sha256_of(bytes)};
}

TEST_F(PublishTest, FirstPublishServesEveryFileSortedWithItsDigestReadableByAll) {
  folder.put("game/Vantorra.exe", "launcher");
  folder.put("game/client/corvale-mw2.exe", "client");
  folder.put("game/data/b.bin", std::string(3'000'000, 'x'));
  folder.put("game/data/a.bin", "");
  folder.put("game/caf\xC3\xA9.txt", "caf\xC3\xA9");
  fs::create_directories(folder.path("game/empty/folder"));
  ::umask(077);  // the operator's own mask must not hide the files from the web server
  auto published = publish(options("1.0 \"first\""));
  ::umask(022);
  ASSERT_TRUE(published.has_value()) << published.error().text;
  EXPECT_EQ(published->release, 1u);
  EXPECT_EQ(published->files, 5u);
  EXPECT_EQ(published->copied, 5u);
  EXPECT_EQ(published->linked, 0u);
  EXPECT_EQ(serving(), "releases/1");
  const Manifest list = served();
  EXPECT_EQ(list.version, "1.0 \"first\"");
  const std::vector<Entry> expected = {
      entry_of("Vantorra.exe", "launcher"), entry_of("caf\xC3\xA9.txt", "caf\xC3\xA9"),
      entry_of("client/corvale-mw2.exe", "client"), entry_of("data/a.bin", ""),
      entry_of("data/b.bin", std::string(3'000'000, 'x'))};
  EXPECT_EQ(list.files, expected);
  EXPECT_EQ(folder.get("area/files/manifest.json"), manifest_json(list));
  expect_served_area_whole();
  EXPECT_FALSE(folder.exists("area/files/hd-manifest.json"));
  EXPECT_FALSE(folder.exists("area/files/empty"));
  for (const char* path : {"area/releases", "area/files/client", "area/files/manifest.json",
                           "area/files/manifest.json.gz", "area/files/data/b.bin"}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.path(path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0004, 0004u) << path;
  }
}

TEST_F(PublishTest, RepublishCopiesOnlyWhatChangedAndLinksTheRest) {
  folder.put("game/same.bin", "same");
  folder.put("game/changed.bin", "old");
  folder.put("game/removed.bin", "gone");
  ASSERT_TRUE(publish(options("1")).has_value());
  folder.put("game/changed.bin", "new");
  folder.put("game/added.bin", "added");
  fs::remove(folder.path("game/removed.bin"));
  auto published = publish(options("2"));
  ASSERT_TRUE(published.has_value()) << published.error().text;
  EXPECT_EQ(published->release, 2u);
  EXPECT_EQ(published->copied, 2u);
  EXPECT_EQ(published->linked, 1u);
  EXPECT_EQ(serving(), "releases/2");
  const std::vector<Entry> expected = {
      entry_of("added.bin", "added"), entry_of("changed.bin", "new"), entry_of("same.bin", "same")};
  EXPECT_EQ(served().files, expected);
  expect_served_area_whole();
  EXPECT_EQ(inode_of(folder.path("area/releases/2/same.bin")),
            inode_of(folder.path("area/releases/1/same.bin")));
  // The release served before is as it was: players still downloading from it are unaffected.
  EXPECT_EQ(folder.get("area/releases/1/changed.bin"), "old");
  EXPECT_EQ(folder.get("area/releases/1/removed.bin"), "gone");

  // A file rewritten in place with other bytes of the same length and its old time set back is
  // read again: its change time tells.
  const auto time = fs::last_write_time(folder.path("game/same.bin"));
  folder.put("game/same.bin", "SAME");
  fs::last_write_time(folder.path("game/same.bin"), time);
  auto third = publish(options("3"));
  ASSERT_TRUE(third.has_value()) << third.error().text;
  EXPECT_EQ(third->copied, 1u);
  expect_served_area_whole();
}

TEST_F(PublishTest, RefusedNamesAreAllListedAndTheAreaIsUntouched) {
  folder.put("game/ok.bin", "ok");
  ASSERT_TRUE(publish(options("1")).has_value());
  const std::string before = folder.get("area/files/manifest.json");
  folder.put("game/con.txt", "");
  folder.put("game/Data/x", "");
  folder.put("game/data/X", "");
  folder.put("game/manifest.json", "");
  folder.put("game/hd/tex.pak", "");
  folder.put("game/bad\xFFname", "");
  folder.put("hd/tex.pak", "");
  fs::create_symlink("ok.bin", folder.path("game/link.bin"));
  ASSERT_EQ(::mkfifo(folder.path("game/pipe").c_str(), 0600), 0);
  auto published = publish(with_hd(options("2"), "hd"));
  ASSERT_FALSE(published.has_value());
  EXPECT_EQ(published.error().text,
            "7 path(s) can't be published, and nothing was published:\n"
            "  \"bad\xEF\xBF\xBDname\": a name that is not valid UTF-8 text\n"
            "  \"con.txt\": a device name on Windows\n"
            "  \"data/X\": differs only in letter case from \"Data/x\"\n"
            "  \"hd/tex.pak\": under hd/, where the HD pack is published\n"
            "  \"link.bin\": a symbolic link\n"
            "  \"manifest.json\": a name the area keeps for its file lists\n"
            "  \"pipe\": not a regular file or folder");
  EXPECT_EQ(serving(), "releases/1");
  EXPECT_EQ(folder.get("area/files/manifest.json"), before);
  EXPECT_FALSE(folder.exists("area/releases/2"));
  EXPECT_FALSE(folder.exists("area/incoming/2"));

  TestFolder fresh;  // refused on a first publish: no area is made at all
  Options o = options("1");
  o.area = fresh.path("area");
  ASSERT_FALSE(publish(o).has_value());
  EXPECT_FALSE(fresh.exists("area"));
}

TEST_F(PublishTest, HdPackListsItsFilesWithTheMarkerLast) {
  folder.put("game/a.bin", "a");
  folder.put("hd/zz.pak", "zz");
  folder.put("hd/models/m.bin", "m");
  auto published = publish(with_hd(options("1"), "HD 1.0"));
  ASSERT_TRUE(published.has_value()) << published.error().text;
  Manifest hd = served("hd-manifest.json");
  EXPECT_EQ(hd.version, "HD 1.0");
  const std::vector<Entry> made = {entry_of("hd/models/m.bin", "m"), entry_of("hd/zz.pak", "zz"),
                                   entry_of("hd/vntr-hd.txt", "HD 1.0")};
  EXPECT_EQ(hd.files, made);
  EXPECT_EQ(served().files, std::vector<Entry>{entry_of("a.bin", "a")});
  expect_served_area_whole();

  folder.put("hd/vntr-hd.txt", "own marker");  // the folder's own marker is the one published
  folder.put("hd/zz.pak", "zz2");
  ASSERT_TRUE(publish(with_hd(options("1"), "HD 1.1")).has_value());
  hd = served("hd-manifest.json");
  const std::vector<Entry> own = {entry_of("hd/models/m.bin", "m"), entry_of("hd/zz.pak", "zz2"),
                                  entry_of("hd/vntr-hd.txt", "own marker")};
  EXPECT_EQ(hd.files, own);
  expect_served_area_whole();
}

TEST_F(PublishTest, KeepsTheNewestReleasesAndTheOneServed) {
  folder.put("game/a.bin", "a");
  Options o = options("1");
  o.keep = 2;
  for (int i = 1; i <= 4; ++i) {
    folder.put("game/a.bin", std::to_string(i));
    ASSERT_TRUE(publish(o).has_value());
  }
  std::vector<std::string> releases;
  for (const auto& entry : fs::directory_iterator(folder.path("area/releases"))) {
    releases.push_back(entry.path().filename().string());
  }
  std::sort(releases.begin(), releases.end());
  EXPECT_EQ(releases, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(serving(), "releases/4");
  EXPECT_EQ(folder.get("area/files/a.bin"), "4");
}

TEST_F(PublishTest, AnAreaFilesThatIsNoLinkIsLeftAlone) {
  folder.put("game/a.bin", "a");
  folder.put("area/files/keep.txt", "operator's");
  auto published = publish(options("1"));
  ASSERT_FALSE(published.has_value());
  EXPECT_EQ(published.error().text, folder.path("area/files") + " is not a link to a release of " +
                                        folder.path("area/releases") +
                                        "; move it away before publishing");
  EXPECT_EQ(folder.get("area/files/keep.txt"), "operator's");
}

// A publish killed at any moment leaves the area serving the release before it, whole; the next
// publish completes.
TEST_F(PublishTest, KilledAtRandomMomentsNeverChangesWhatIsServedBeforeTheSwitch) {
  for (int i = 0; i < 60; ++i) {
    folder.put("game/f" + std::to_string(i), std::string(20'000, static_cast<char>('a' + i % 26)));
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(publish(options("1")).has_value());
  // Kills land anywhere from the start of a publish to a little after the time one takes.
  const auto takes = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(12345);
  int switched = 0;
  for (int round = 0; round < 15; ++round) {
    for (int i = 0; i < 60; i += 7) {
      folder.put("game/f" + std::to_string(i), "round " + std::to_string(round));
    }
    const std::string before = folder.get("area/files/manifest.json");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::_exit(publish(options("r" + std::to_string(round))).has_value() ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (takes.count() * 3 / 2 + 1)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = folder.get("area/files/manifest.json");
    if (now != before) {
      ++switched;
      EXPECT_EQ(served().version, "r" + std::to_string(round));
    }
    expect_served_area_whole();
  }
  ASSERT_TRUE(publish(options("last")).has_value());
  EXPECT_EQ(served().version, "last");
  expect_served_area_whole();
  // Some rounds were stopped before their switch and some after it.
  EXPECT_GT(switched, 0);
  EXPECT_LT(switched, 15);
}

}  // namespace
}  // namespace qz::publish
