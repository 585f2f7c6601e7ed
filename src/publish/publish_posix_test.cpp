// Publishing into real folders. POSIX only: the area's switch is a symbolic link, which Wine's
// test prefix cannot be relied on to make.
#include "publish/publish.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "format/manifest_json.h"
#include "format/strict_reader.h"
#include "platform/sha256.h"
#include "platform/test_folder.h"
#include "publish/served_until.h"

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
  for (const char* path : {"area", "area/releases", "area/files/client", "area/files/manifest.json",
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
  // What would overwrite the player's own files, or open another file, on Windows.
  folder.put("game/State.json", "");
  folder.put("game/crashes/x.dmp", "");
  folder.put("game/data/LONGFI~1.BIN", "");
  folder.put("game/x.bin", "");
  folder.put("game/X.bin.part", "");
  folder.put("game/com0", "");
  fs::create_symlink("ok.bin", folder.path("game/link.bin"));
  ASSERT_EQ(::mkfifo(folder.path("game/pipe").c_str(), 0600), 0);
  auto published = publish(with_hd(options("2"), "hd"));
  ASSERT_FALSE(published.has_value());
  EXPECT_EQ(published.error().text,
            "12 path(s) can't be published, and nothing was published:\n"
            "  \"State.json\": the launcher's own state.json in the install folder\n"
            "  \"X.bin.part\": the download name of \"x.bin\", which the launcher resumes\n"
            "  \"bad\xEF\xBF\xBDname\": a name that is not valid UTF-8 text\n"
            "  \"com0\": a device name on Windows\n"
            "  \"con.txt\": a device name on Windows\n"
            "  \"crashes/x.dmp\": the launcher's own crashes in the install folder\n"
            "  \"data/LONGFI~1.BIN\": the shape of a Windows short name (like LONGFI~1.BIN), "
            "which can open another file\n"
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

// Publishes more than a minute apart (the records of when releases stopped being served moved
// back a minute before each).
TEST_F(PublishTest, KeepsTheNewestReleasesAndTheOneServed) {
  folder.put("game/a.bin", "a");
  Options o = options("1");
  o.keep = 2;
  for (int i = 1; i <= 4; ++i) {
    folder.put("game/a.bin", std::to_string(i));
    std::string earlier;
    for (const auto& [number, until] : read_served_until(Area(folder.path("area")))) {
      earlier += std::to_string(number) + " " + std::to_string(until - 60) + "\n";
    }
    folder.put("area/served-until", earlier);
    auto published = publish(o);
    ASSERT_TRUE(published.has_value());
    EXPECT_TRUE(published->warnings.empty()) << published->warnings.front();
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

// A publish killed at any of its steps leaves the area serving the release before it, whole, until
// its switch, and the new one after it; the next publish completes. The kills are placed by the
// publish's own steps, so both sides of the switch are covered however fast the machine is.
TEST_F(PublishTest, KilledAtAnyStepServesTheReleaseBeforeTheSwitchAndTheNewOneAfter) {
  for (int i = 0; i < 60; ++i) {
    folder.put("game/sub" + std::to_string(i % 3) + "/f" + std::to_string(i),
               std::string(20'000, static_cast<char>('a' + i % 26)));
  }
  ASSERT_TRUE(publish(options("1")).has_value());
  const auto change = [&](const std::string& text) {
    for (int i = 0; i < 60; i += 7)
      folder.put("game/sub" + std::to_string(i % 3) + "/f" + std::to_string(i), text);
  };
  // A republish of the same shape as each round's, counted.
  change("counting");
  std::atomic<int> steps{0};
  int switch_step = 0;
  ASSERT_TRUE(publish(options("counted"), std::nullopt, [&](Step step) -> Result<void> {
                const int at = ++steps;
                if (step == Step::Switch) switch_step = at;
                return ok();
              }).has_value());
  const int total = steps;
  ASSERT_GT(switch_step, 0);
  const int rounds = 15;
  for (int round = 0; round < rounds; ++round) {
    change("round " + std::to_string(round));
    const int kill_at = 1 + round * total / (rounds - 1);  // the last round runs to its end
    const std::string before = folder.get("area/files/manifest.json");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::atomic<int> at{0};
      const auto stopped =
          publish(options("r" + std::to_string(round)), std::nullopt, [&](Step) -> Result<void> {
            if (++at == kill_at) ::raise(SIGKILL);
            return ok();
          });
      ::_exit(stopped.has_value() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (kill_at <= switch_step) {
      EXPECT_TRUE(WIFSIGNALED(status)) << kill_at;
      EXPECT_EQ(folder.get("area/files/manifest.json"), before)
          << "killed at step " << kill_at << " of " << total;
    } else {
      EXPECT_EQ(served().version, "r" + std::to_string(round))
          << "killed at step " << kill_at << " of " << total;
    }
    expect_served_area_whole();
  }
  ASSERT_TRUE(publish(options("last")).has_value());
  EXPECT_EQ(served().version, "last");
  expect_served_area_whole();
}

// The steps that fail before the switch leave the area as it was, and the next publish completes;
// a failed flush of the area folder after the switch is reported for what it is.
TEST_F(PublishTest, AFailedStepBeforeTheSwitchChangesNothingServedAndOneAfterItIsAWarning) {
  folder.put("game/a.bin", "a");
  ASSERT_TRUE(publish(options("1")).has_value());
  const auto failing = [](Step failed) {
    return [failed](Step step) -> Result<void> {
      if (step == failed) return Error{"No space left on device"};
      return ok();
    };
  };
  folder.put("game/a.bin", "changed");
  for (const Step step :
       {Step::Copy, Step::Flush, Step::SaveKnownSources, Step::MoveRelease, Step::Switch}) {
    auto published = publish(options("2"), std::nullopt, failing(step));
    ASSERT_FALSE(published.has_value());
    EXPECT_NE(published.error().text.find("No space left on device"), std::string::npos);
    EXPECT_NE(published.error().text.find("Nothing was published"), std::string::npos);
    EXPECT_EQ(serving(), "releases/1");
    EXPECT_EQ(folder.get("area/files/a.bin"), "a");
    EXPECT_FALSE(folder.exists("area/releases/2")) << static_cast<int>(step);
    EXPECT_FALSE(folder.exists("area/incoming/2"));
  }
  auto flushed = publish(options("2"), std::nullopt, failing(Step::FlushArea));
  ASSERT_TRUE(flushed.has_value()) << flushed.error().text;
  EXPECT_EQ(serving(), "releases/2");
  EXPECT_EQ(folder.get("area/files/a.bin"), "changed");
  EXPECT_EQ(flushed->warnings, std::vector<std::string>{
                                   "release 2 is served, but the flush of " + folder.path("area") +
                                   " failed (No space left on device): after a crash of the "
                                   "machine the area may serve the release before it again"});
}

// A source that changes after the walk is read again; one that keeps changing, or that another
// file or a link has taken the place of, is refused and nothing is published.
TEST_F(PublishTest, ASourceThatMovesIsReadAgainOrRefusedNeverPublishedHalf) {
  folder.put("game/log.bin", std::string(100'000, 'a'));
  folder.put("game/other.bin", "other");
  folder.put("secret", "not the game's");
  // Appended to once, after the walk and before its read: published whole as it is then. (Two
  // threads copy at once: only the first Copy step appends.)
  std::atomic<bool> appended{false};
  auto grown = publish(options("1"), std::nullopt, [&](Step step) -> Result<void> {
    if (step == Step::Copy && !appended.exchange(true)) {
      std::ofstream(folder.path("game/log.bin"), std::ios::app) << "tail";
    }
    return ok();
  });
  ASSERT_TRUE(grown.has_value()) << grown.error().text;
  EXPECT_EQ(folder.get("area/files/log.bin"), std::string(100'000, 'a') + "tail");
  expect_served_area_whole();

  // Appended to all the time: refused, naming it. The publish starts once the writer is
  // writing, and the file is large enough that each read of it lasts a while on a busy machine.
  folder.put("game/log.bin", std::string(16'000'000, 'b'));
  std::atomic<bool> done{false};
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    std::ofstream log(folder.path("game/log.bin"), std::ios::app);
    while (!done) {
      log << "more" << std::flush;
      writing = true;
    }
  });
  while (!writing) std::this_thread::yield();
  auto moving = publish(options("2"));
  done = true;
  writer.join();
  ASSERT_FALSE(moving.has_value());
  EXPECT_NE(
      moving.error().text.find(folder.path("game/log.bin") + " changed while it was read, twice"),
      std::string::npos)
      << moving.error().text;
  EXPECT_EQ(served().version, "1");

  // Another file, or a link to a file outside the game folder, put in its place after the walk.
  ASSERT_TRUE(publish(options("settled")).has_value());
  for (const bool link : {false, true}) {
    folder.put("game/other.bin", link ? "changed for a link" : "changed for a file");
    auto swapped = publish(options("3"), std::nullopt, [&](Step step) -> Result<void> {
      if (step == Step::Copy) {  // of other.bin, the one changed file
        // Moved away, as a tool that writes a new file and renames it over the old one does.
        fs::rename(folder.path("game/other.bin"), folder.path("moved-away"));
        if (link) {
          fs::create_symlink(folder.path("secret"), folder.path("game/other.bin"));
        } else {
          folder.put("game/other.bin", "replaced");
        }
      }
      return ok();
    });
    ASSERT_FALSE(swapped.has_value());
    EXPECT_NE(swapped.error().text.find("can't read " + folder.path("game/other.bin")),
              std::string::npos)
        << swapped.error().text;
    EXPECT_EQ(served().version, "settled");
    fs::remove(folder.path("game/other.bin"));
  }
}

// A folder of the game swapped after the walk, for a link to a private folder or for another
// folder moved in, is refused naming the path: at no step of the publish does a byte from outside
// the game folder lie under the area, and what is served stays.
TEST_F(PublishTest, AFolderSwappedAfterTheWalkIsRefusedAndNothingOfItReachesTheArea) {
  folder.put("game/top.bin", "top");
  folder.put("game/data/a.bin", "the game's");
  ASSERT_TRUE(publish(options("1")).has_value());
  const std::string secret = "the operator's own";
  folder.put("private/a.bin", secret);
  fs::permissions(folder.path("private/a.bin"), fs::perms::owner_read | fs::perms::owner_write);
  const auto secret_in_area = [&] {
    for (const auto& item : fs::recursive_directory_iterator(folder.path("area"))) {
      if (item.is_regular_file() && !item.is_symlink() &&
          folder.get(fs::relative(item.path(), folder.path()).string()).find(secret) !=
              std::string::npos) {
        return true;
      }
    }
    return false;
  };
  for (const bool link : {true, false}) {
    folder.put("game/data/a.bin", "changed, to be copied");
    bool swapped = false;
    bool leaked = false;
    auto published = publish(options("2"), std::nullopt, [&](Step) -> Result<void> {
      if (!swapped) {  // the first step comes after the walk
        fs::rename(folder.path("game/data"), folder.path("walked"));
        if (link) {
          fs::create_directory_symlink(folder.path("private"), folder.path("game/data"));
        } else {
          fs::rename(folder.path("private"), folder.path("game/data"));
        }
        swapped = true;
      }
      leaked = leaked || secret_in_area();
      return ok();
    });
    ASSERT_FALSE(published.has_value()) << link;
    EXPECT_EQ(
        published.error().text.rfind("can't read " + folder.path("game/data/a.bin") + ": ", 0), 0u)
        << published.error().text;
    if (link) {
      EXPECT_NE(published.error().text.find("data is a link, a junction or no folder"),
                std::string::npos)
          << published.error().text;
    }
    EXPECT_FALSE(leaked) << link;
    EXPECT_FALSE(secret_in_area()) << link;
    EXPECT_EQ(served().version, "1");
    EXPECT_EQ(folder.get("area/files/data/a.bin"), "the game's");
    // Back as it was.
    if (link) {
      fs::remove(folder.path("game/data"));
    } else {
      fs::rename(folder.path("game/data"), folder.path("private"));
    }
    fs::rename(folder.path("walked"), folder.path("game/data"));
  }
}

TEST_F(PublishTest, AnAreaInsideThePublishedFolderIsRefusedBeforeAnythingIsMade) {
  folder.put("game/a.bin", "a");
  for (const std::string area : {"game/area", "game", "game/./sub/area"}) {
    Options o = options("1");
    o.area = folder.path(area);
    auto published = publish(o);
    ASSERT_FALSE(published.has_value()) << area;
    EXPECT_EQ(published.error().text, "the area " + o.area + " lies inside " + o.game_folder +
                                          ", which is published: give an area outside it");
  }
  EXPECT_FALSE(folder.exists("game/area"));
  EXPECT_FALSE(folder.exists("game/sub"));
  Options beside = options("1");
  beside.area = folder.path("game-area");  // a name that merely begins alike
  EXPECT_TRUE(publish(beside).has_value());
}

// The web server's user must be able to enter every folder down to the list: said when it cannot.
TEST_F(PublishTest, SaysWhenOtherUsersCannotReachTheServedList) {
  folder.put("game/a.bin", "a");
  fs::permissions(folder.path(), fs::perms::others_all, fs::perm_options::remove);
  auto published = publish(options("1"));
  ASSERT_TRUE(published.has_value()) << published.error().text;
  EXPECT_EQ(published->warnings,
            std::vector<std::string>{"a web server running as another user can't read " +
                                     folder.path("area/files/manifest.json") +
                                     ": other users may not enter " + folder.path()});
  fs::permissions(folder.path(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  auto open = publish(options("2"));
  ASSERT_TRUE(open.has_value());
  EXPECT_TRUE(open->warnings.empty());
}

}  // namespace
}  // namespace qz::publish
