// Signing a publish with a key file. POSIX only: the area's switch is a symbolic link, and the
// key's permissions are mode bits here (the Windows rule is read from the access list).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "format/list_key_test_support.h"
#include "format/strict_reader.h"
#include "platform/clock.h"
#include "platform/test_folder.h"
#include "publish/area_serial.h"
#include "publish/publish.h"
#include "publish/serve_release.h"
#include "publish/signing_key.h"

namespace qz::publish {
namespace {

// Writes the private key as PEM with the mode, encrypted when a passphrase is given.
void write_private_key(const std::string& path, const ListKey& key, mode_t mode,
                       const std::string& passphrase = "") {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  const bool written =
      passphrase.empty()
          ? PEM_write_PrivateKey(file, key.key.get(), nullptr, nullptr, 0, nullptr, nullptr)
          : PEM_write_PKCS8PrivateKey(file, key.key.get(), EVP_aes_256_cbc(), passphrase.data(),
                                      static_cast<int>(passphrase.size()), nullptr, nullptr);
  std::fclose(file);
  ASSERT_TRUE(written);
  ::chmod(path.c_str(), mode);
}

TEST(OpenSigningKey, OpensAPrivateKeyFileAndRefusesEveryFault) {
  TestFolder folder;
  const ListKey key = make_ed25519_key();
  const ListKey ecdsa = make_p256_key();
  write_private_key(folder.path("plain.pem"), key, 0600);
  write_private_key(folder.path("ecdsa.pem"), ecdsa, 0400);
  write_private_key(folder.path("locked.pem"), key, 0600, "open sesame");
  write_private_key(folder.path("shared.pem"), key, 0640);
  write_private_key(folder.path("for-all.pem"), key, 0604);
  folder.put("pass.txt", "open sesame\r\nsecond line");
  folder.put("wrong-pass.txt", "open sesame!\n");
  folder.put("empty-pass.txt", "\n");
  folder.put("shared-pass.txt", "open sesame\n");
  for (const char* name : {"pass.txt", "wrong-pass.txt", "empty-pass.txt"}) {
    ::chmod(folder.path(name).c_str(), 0600);
  }
  ::chmod(folder.path("shared-pass.txt").c_str(), 0640);
  folder.put("public.pem", public_pem(key));
  ::chmod(folder.path("public.pem").c_str(), 0600);
  EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  FILE* file = std::fopen(folder.path("p384.pem").c_str(), "w");
  PEM_write_PrivateKey(file, p384, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
  EVP_PKEY_free(p384);
  ::chmod(folder.path("p384.pem").c_str(), 0600);

  const auto open = [&](const std::string& name, std::optional<std::string> pass = {}) {
    if (pass) *pass = folder.path(*pass);
    return open_signing_key({folder.path(name), pass, std::nullopt});
  };
  for (const auto& [name, pass, id] :
       {std::tuple{"plain.pem", std::optional<std::string>{}, key.id},
        std::tuple{"ecdsa.pem", std::optional<std::string>{}, ecdsa.id},
        std::tuple{"locked.pem", std::optional<std::string>{"pass.txt"}, key.id}}) {
    const auto opened = open(name, pass);
    ASSERT_TRUE(opened.has_value()) << name << ": " << opened.error().text;
    EXPECT_EQ(opened->id, id);
  }

  const std::string others =
      " can be read by other users; make it readable by its owner alone "
      "(chmod 600)";
  const std::pair<std::pair<std::string, std::optional<std::string>>, std::string> cases[] = {
      {{"shared.pem", {}}, "the signing key " + folder.path("shared.pem") + others},
      {{"for-all.pem", {}}, "the signing key " + folder.path("for-all.pem") + others},
      {{"locked.pem", {}},
       "the signing key " + folder.path("locked.pem") +
           " is encrypted: give its passphrase with --pass-file FILE (or - for standard input)"},
      {{"locked.pem", "wrong-pass.txt"},
       "the passphrase does not open the signing key " + folder.path("locked.pem")},
      {{"locked.pem", "shared-pass.txt"},
       "the passphrase or PIN file " + folder.path("shared-pass.txt") + others},
      {{"locked.pem", "empty-pass.txt"},
       "no passphrase or PIN in " + folder.path("empty-pass.txt")},
      {{"public.pem", {}}, folder.path("public.pem") + " is not a private key in PEM form"},
      {{"p384.pem", {}},
       "can't sign with " + folder.path("p384.pem") +
           ": the key is neither Ed25519 nor ECDSA P-256"},
  };
  for (const auto& [arguments, reason] : cases) {
    const auto opened = open(arguments.first, arguments.second);
    ASSERT_FALSE(opened.has_value()) << reason;
    EXPECT_EQ(opened.error().text, reason);
  }
  const auto missing = open("missing.pem");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().text.starts_with("can't read the signing key " +
                                               folder.path("missing.pem") + ": "))
      << missing.error().text;
}

class SignedPublishTest : public ::testing::Test {
 protected:
  SignedPublishTest() {
    folder_.put("game/Vantorra.exe", "launcher");
    folder_.put("game/data/a.bin", "aaa");
    folder_.put("hd/textures.pak", "hd");
  }
  Options options(std::string version) const {
    Options o;
    o.area = folder_.path("area");
    o.version = std::move(version);
    o.game_folder = folder_.path("game");
    o.hd_folder = folder_.path("hd");
    o.hd_version = "HD " + o.version;
    return o;
  }
  // The served list with the serial that the key's signature on it verifies.
  std::pair<Manifest, std::uint64_t> served(const std::string& name, ListKind kind) const {
    auto list = parse_manifest(folder_.get("area/files/" + name));
    EXPECT_TRUE(list.has_value());
    auto signature = read_list_signature(list->signatures);
    EXPECT_TRUE(signature.has_value()) << name << ": " << signature.error().text;
    if (!signature.has_value()) return {*list, 0};
    EXPECT_EQ(signature->key_id, key_.id);
    EXPECT_TRUE(verify_list_digest(key_, signed_list_digest(kind, *list, signature->serial),
                                   signature->value)
                    .has_value())
        << name;
    return {*list, signature->serial};
  }

  TestFolder folder_;
  ListKey key_ = make_ed25519_key();
};

TEST_F(SignedPublishTest, SignsBothListsWithASerialAboveTheClockAndEveryEarlierOne) {
  const std::uint64_t before = platform::unix_milliseconds_now();
  auto first = publish(options("1"), key_);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  ASSERT_TRUE(first->signing.has_value());
  EXPECT_GE(first->signing->serial, before);
  EXPECT_LE(first->signing->serial, platform::unix_milliseconds_now());
  EXPECT_EQ(served("manifest.json", ListKind::Game).second, first->signing->serial);
  EXPECT_EQ(served("hd-manifest.json", ListKind::Hd).second, first->signing->serial);
  EXPECT_EQ(folder_.get("area/list-serial"), std::to_string(first->signing->serial));

  // A serial far ahead of the clock (a clock that was set forward) is only ever passed by one.
  const std::uint64_t ahead = first->signing->serial + 10'000'000;
  folder_.put("area/list-serial", std::to_string(ahead));
  auto second = publish(options("2"), key_);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->signing->serial, ahead + 1);
  // A lost serial file: the releases' own serials stand in, whichever release is served.
  std::filesystem::remove(folder_.path("area/list-serial"));
  std::filesystem::remove(folder_.path("area/files"));
  std::filesystem::create_directory_symlink("releases/1", folder_.path("area/files"));
  auto third = publish(options("3"), key_);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->signing->serial, ahead + 2);
  const auto [list, serial] = served("manifest.json", ListKind::Game);
  EXPECT_EQ(serial, ahead + 2);
  EXPECT_EQ(list.version, "3");
  EXPECT_EQ(folder_.get("area/list-serial"), std::to_string(ahead + 2));

  // The last serial there is: the serials have run out, and nothing changes.
  folder_.put("area/list-serial", std::to_string(MAX_LIST_SERIAL));
  auto out = publish(options("4"), key_);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().text, "the serials of " + folder_.path("area") + " have run out");
  EXPECT_FALSE(folder_.exists("area/releases/4"));
}

TEST_F(SignedPublishTest, ASignedAreaRefusesAPublishOrServeWithoutTheKey) {
  ASSERT_TRUE(publish(options("1")).has_value());
  ASSERT_TRUE(publish(options("2"), key_).has_value());
  const std::string refusal = "the lists that " + folder_.path("area") +
                              " serves are signed, and launchers built with list keys refuse "
                              "unsigned ones: give the signing key with --sign-key";
  const std::string serial = folder_.get("area/list-serial");
  auto unsigned_publish = publish(options("3"));
  ASSERT_FALSE(unsigned_publish.has_value());
  EXPECT_EQ(unsigned_publish.error().text, refusal);
  auto unsigned_serve = serve_release(Area(folder_.path("area")), 1);
  ASSERT_FALSE(unsigned_serve.has_value());
  EXPECT_EQ(unsigned_serve.error().text, refusal);
  EXPECT_EQ(std::filesystem::read_symlink(folder_.path("area/files")), "releases/2");
  EXPECT_FALSE(folder_.exists("area/releases/3"));
  EXPECT_EQ(folder_.get("area/list-serial"), serial);
}

// Going back and forward again makes each release again under a new number, its files linked and
// its lists signed anew above every serial before, the unsigned release among them; the kept
// release's own lists never change (edges keep them by its number), and --resign does the same for
// the served release.
TEST_F(SignedPublishTest, ServeAndResignMakeTheReleaseAgainUnderANewNumberAndSerial) {
  Options keeping_all = options("1");
  keeping_all.keep = 1000;
  ASSERT_TRUE(publish(keeping_all).has_value());
  keeping_all.version = "2";
  ASSERT_TRUE(publish(keeping_all, key_).has_value());
  const Area area(folder_.path("area"));
  std::uint64_t last = served("manifest.json", ListKind::Game).second;
  const SigningAgain again{&key_, std::nullopt, 1000};
  unsigned made = 2;
  for (const unsigned number : {1u, 2u, 0u, 1u}) {  // 0: --resign
    const std::string kept_list = folder_.get("area/releases/1/manifest.json");
    const unsigned was_served = made;
    auto done = number ? serve_release(area, number, again) : resign_served_release(area, again);
    ASSERT_TRUE(done.has_value()) << done.error().text;
    ++made;
    const std::string version = number ? std::to_string(number) : "2";
    const auto [game, serial] = served("manifest.json", ListKind::Game);
    const std::string signing = "with key " + key_.id + " as serial " + std::to_string(serial);
    EXPECT_EQ(done->line, number ? "Serving release " + version + " (version " + version +
                                       ") as release " + std::to_string(made) +
                                       ", its lists signed again " + signing + ".\n"
                                 : "The lists of release " + std::to_string(was_served) +
                                       " are signed again, as release " + std::to_string(made) +
                                       ", " + signing + ".\n");
    EXPECT_EQ(std::filesystem::read_symlink(folder_.path("area/files")),
              "releases/" + std::to_string(made));
    EXPECT_EQ(game.version, version);
    EXPECT_GT(serial, last);
    EXPECT_EQ(served("hd-manifest.json", ListKind::Hd).second, serial);
    EXPECT_EQ(folder_.get("area/list-serial"), std::to_string(serial));
    EXPECT_TRUE(
        std::filesystem::equivalent(folder_.path("area/files/data/a.bin"),
                                    folder_.path("area/releases/" + version + "/data/a.bin")));
    EXPECT_EQ(folder_.get("area/releases/1/manifest.json"), kept_list);
    last = serial;
  }
}

// A second origin serves the releases copied from the first as they are, without the key, as long
// as each is signed above what it serves: release numbers and serials stay the first origin's.
TEST_F(SignedPublishTest, ServesACopiedReleaseSignedAboveTheServedOneAsItIs) {
  const Area second(folder_.path("second"));
  for (const std::string number : {"1", "2"}) {
    ASSERT_TRUE(publish(options(number), key_).has_value());
    std::filesystem::create_directories(folder_.path("second/releases"));
    std::filesystem::copy(folder_.path("area/releases/" + number),
                          folder_.path("second/releases/" + number),
                          std::filesystem::copy_options::recursive);
    auto done = serve_release(second, std::stoul(number));
    ASSERT_TRUE(done.has_value()) << done.error().text;
    EXPECT_EQ(done->line, "Serving release " + number + " (version " + number + ").\n");
    EXPECT_EQ(std::filesystem::read_symlink(folder_.path("second/files")), "releases/" + number);
  }
  // Back to release 1 takes the key there too.
  auto back = serve_release(second, 1);
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().text, signed_area_needs_key(second));
}

// A publish killed at any step before its switch leaves its serial used: every release that
// reaches AREA/releases has a serial of its own, rising with the release number.
TEST_F(SignedPublishTest, APublishKilledAtAnyStepNeverLeavesTwoReleasesOneSerial) {
  const auto keeping_all = [this](std::string version) {
    Options o = options(std::move(version));
    o.keep = 1000;
    return o;
  };
  ASSERT_TRUE(publish(keeping_all("0"), key_).has_value());
  int total = 0, switch_step = 0;
  folder_.put("game/data/a.bin", "counted");
  ASSERT_TRUE(publish(keeping_all("counted"), key_, [&](Step step) -> Result<void> {
                ++total;
                if (step == Step::Switch) switch_step = total;
                return ok();
              }).has_value());
  for (int kill_at = 1; kill_at <= switch_step; ++kill_at) {
    folder_.put("game/data/a.bin", "round " + std::to_string(kill_at));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int at = 0;
      const auto stopped = publish(keeping_all("killed"), key_, [&](Step) -> Result<void> {
        if (++at == kill_at) ::raise(SIGKILL);
        return ok();
      });
      ::_exit(stopped.has_value() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << kill_at;
    ASSERT_TRUE(publish(keeping_all("after " + std::to_string(kill_at)), key_).has_value());
  }
  std::uint64_t last = 0;
  const Area area(folder_.path("area"));
  const auto numbers = area.release_numbers();
  ASSERT_TRUE(numbers.has_value());
  for (const unsigned number : *numbers) {
    for (const char* name : {"manifest.json", "hd-manifest.json"}) {
      auto list =
          parse_manifest(folder_.get("area/releases/" + std::to_string(number) + "/" + name));
      ASSERT_TRUE(list.has_value()) << "release " << number << " " << name;
      auto signature = read_list_signature(list->signatures);
      ASSERT_TRUE(signature.has_value()) << number;
      if (std::string(name) == "manifest.json") {
        EXPECT_GT(signature->serial, last) << "release " << number;
        last = signature->serial;
      } else {
        EXPECT_EQ(signature->serial, last) << "release " << number;
      }
    }
  }
}

TEST_F(SignedPublishTest, ADamagedSerialFileStopsThePublishBeforeTheAreaChanges) {
  ASSERT_TRUE(publish(options("1"), key_).has_value());
  for (const char* damaged : {"", "x", "-1", "9007199254740993", "2 "}) {
    folder_.put("area/list-serial", damaged);
    auto refused = publish(options("2"), key_);
    ASSERT_FALSE(refused.has_value()) << damaged;
    EXPECT_EQ(refused.error().text,
              folder_.path("area/list-serial") +
                  " holds no serial; it must hold the last serial in decimal digits");
    EXPECT_EQ(std::filesystem::read_symlink(folder_.path("area/files")), "releases/1");
    EXPECT_FALSE(folder_.exists("area/releases/2"));
  }
}

}  // namespace
}  // namespace qz::publish
