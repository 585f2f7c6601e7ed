// Signing a publish with a key file. POSIX only: the area's switch is a symbolic link, and the
// key's permissions are mode bits here (the Windows rule is read from the access list).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <filesystem>

#include "format/list_key_test_support.h"
#include "format/strict_reader.h"
#include "platform/test_folder.h"
#include "publish/area_serial.h"
#include "publish/publish.h"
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

TEST_F(SignedPublishTest, SignsBothListsWithASerialThatGrowsWithEveryPublish) {
  auto first = publish(options("1"), key_);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(first->serial, 1u);
  EXPECT_EQ(served("manifest.json", ListKind::Game).second, 1u);
  EXPECT_EQ(served("hd-manifest.json", ListKind::Hd).second, 1u);
  EXPECT_EQ(folder_.get("area/list-serial"), "1");

  // An unsigned publish in between leaves the serial alone.
  auto unsigned_publish = publish(options("2"));
  ASSERT_TRUE(unsigned_publish.has_value());
  EXPECT_FALSE(unsigned_publish->serial.has_value());
  EXPECT_TRUE(parse_manifest(folder_.get("area/files/manifest.json"))->signatures.empty());
  EXPECT_EQ(folder_.get("area/list-serial"), "1");

  ASSERT_TRUE(publish(options("3"), key_).has_value());
  EXPECT_EQ(served("manifest.json", ListKind::Game).second, 2u);
  // A lost serial file: the served list's serial stands in.
  std::filesystem::remove(folder_.path("area/list-serial"));
  ASSERT_TRUE(publish(options("4"), key_).has_value());
  const auto [list, serial] = served("manifest.json", ListKind::Game);
  EXPECT_EQ(serial, 3u);
  EXPECT_EQ(list.version, "4");
  EXPECT_EQ(folder_.get("area/list-serial"), "3");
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
