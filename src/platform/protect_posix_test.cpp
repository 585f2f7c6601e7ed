#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/protect.h"
#include "platform/test_folder.h"

namespace qz::platform {
namespace {

namespace fs = std::filesystem;

// Every unit test that stores a secret gets a protection key in a temporary folder of its own
// run, never in the developer's configuration folder.
class PrivateConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qz-unit-config-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

 private:
  fs::path folder_;
};
[[maybe_unused]] auto* const private_config_folder =
    ::testing::AddGlobalTestEnvironment(new PrivateConfigFolder);

// Points the key at a temporary configuration folder (never the developer's own) for a test.
class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
    use_config(root_ / "user-a");
  }
  void TearDown() override {
    if (old_config_) {
      ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  void use_config(const fs::path& folder) { ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
  fs::path key_path(const std::string& user = "user-a") const {
    return root_ / user / "qz-launcher" / "protect.key";
  }

  TestFolder folder_;
  const fs::path root_ = folder_.path();
  std::optional<std::string> old_config_;
};

TEST_F(ProtectTest, RoundTripsAnyBytes) {
  for (const std::string& plain : {std::string(), std::string("hunter22"),
                                   std::string("\0\xff\"\\ \xc3\xa9", 7), std::string(5000, 'x')}) {
    auto blob = protect_bytes(plain);
    ASSERT_TRUE(blob.has_value()) << blob.error().text;
    EXPECT_EQ(blob->size(), 12 + plain.size() + 16);
    auto back = unprotect_bytes(*blob);
    ASSERT_TRUE(back.has_value()) << back.error().text;
    EXPECT_EQ(*back, plain);
  }
}

TEST_F(ProtectTest, BlobHidesThePlainTextAndDiffersEachTime) {
  const std::string plain = "s3cret-passw0rd";
  auto first = protect_bytes(plain);
  auto second = protect_bytes(plain);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->find(plain), std::string::npos);
  EXPECT_NE(*first, *second);
}

TEST_F(ProtectTest, KeyIsMadeOnceAndOnlyItsOwnerCanReadIt) {
  ASSERT_TRUE(protect_bytes("a").has_value());
  struct stat key_stat, folder_stat;
  ASSERT_EQ(::stat(key_path().c_str(), &key_stat), 0);
  ASSERT_EQ(::stat(key_path().parent_path().c_str(), &folder_stat), 0);
  EXPECT_EQ(key_stat.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);
  EXPECT_EQ(key_stat.st_size, 32);
  std::ifstream in(key_path(), std::ios::binary);
  const std::string key((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(protect_bytes("b").has_value());
  std::ifstream again(key_path(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), key);
  EXPECT_EQ(std::distance(fs::directory_iterator(key_path().parent_path()), {}), 1);
}

TEST_F(ProtectTest, ChangedOrCutBlobDoesNotUnprotect) {
  auto blob = protect_bytes("hunter22");
  ASSERT_TRUE(blob.has_value());
  for (std::size_t at : {std::size_t{0}, std::size_t{12}, blob->size() - 1}) {
    std::string changed = *blob;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(unprotect_bytes(changed).has_value()) << "byte " << at;
  }
  EXPECT_FALSE(unprotect_bytes(blob->substr(0, blob->size() - 1)).has_value());
  EXPECT_FALSE(unprotect_bytes(std::string(27, 'x')).has_value());
  EXPECT_FALSE(unprotect_bytes("").has_value());
}

TEST_F(ProtectTest, BlobOfAnotherKeyDoesNotUnprotect) {
  auto blob = protect_bytes("hunter22");
  ASSERT_TRUE(blob.has_value());
  use_config(root_ / "user-b");
  ASSERT_TRUE(protect_bytes("other").has_value());
  EXPECT_FALSE(unprotect_bytes(*blob).has_value());
}

TEST_F(ProtectTest, LostKeyMeansNothingUnprotectsAndNoKeyIsMadeForIt) {
  auto blob = protect_bytes("hunter22");
  ASSERT_TRUE(blob.has_value());
  fs::remove(key_path());
  EXPECT_FALSE(unprotect_bytes(*blob).has_value());
  EXPECT_FALSE(fs::exists(key_path()));
}

TEST_F(ProtectTest, KeyOpenToOthersIsRefused) {
  ASSERT_TRUE(protect_bytes("a").has_value());
  fs::permissions(key_path(), fs::perms::group_read, fs::perm_options::add);
  EXPECT_FALSE(protect_bytes("a").has_value());
}

}  // namespace
}  // namespace qz::platform
