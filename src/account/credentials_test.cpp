#include "account/credentials.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/test_folder.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

class CredentialsTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.path(); }
  void put(const std::string& name, const std::string& bytes) const { dir_.put(name, bytes); }
  std::string get(const std::string& name) const { return dir_.get(name); }
  std::size_t files() const { return std::distance(fs::directory_iterator(folder()), {}); }

  TestFolder dir_;
};

TEST_F(CredentialsTest, AccountNameIsReadTrimmedAndAnythingUnusableIsNoName) {
  const struct {
    std::string content;
    std::string name;
  } cases[] = {
      {"Kestrel", "Kestrel"},
      {"Kestrel\r\n", "Kestrel"},
      {"\xc2\xa0 Kestrel\t\xe2\x80\x83", "Kestrel"},  // Unicode white space at both ends
      {"two words", "two words"},                     // not tested against the naming rules
      {"  \r\n \t\n", ""},
      {"", ""},
      {"Kes\xfftrel", ""},  // not UTF-8
  };
  for (const auto& c : cases) {
    put("account.txt", c.content);
    EXPECT_EQ(load_account_name(folder()), c.name) << c.content;
  }
  fs::remove(dir_.path("account.txt"));
  EXPECT_EQ(load_account_name(folder()), "");
}

TEST_F(CredentialsTest, AccountNameIsWrittenAloneReplacingTheFile) {
  put("account.txt", "a much longer old name\n");
  ASSERT_TRUE(save_account_name(folder(), "Kestrel").has_value());
  EXPECT_EQ(get("account.txt"), "Kestrel");
  EXPECT_EQ(files(), 1u);
}

TEST_F(CredentialsTest, AccountNameThatCannotBeWrittenGivesTheSystemText) {
  auto saved = save_account_name(dir_.path("missing"), "Kestrel");
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().text.find("(os error "), std::string::npos) << saved.error().text;
}

TEST_F(CredentialsTest, PasswordIsStoredProtectedAndReadBack) {
  const std::string password = "p\"ss\\w0rd!";
  ASSERT_TRUE(save_password(folder(), password));
  const std::string blob = get("password.dat");
  EXPECT_EQ(blob.find(password), std::string::npos);
  EXPECT_EQ(load_password(folder()), password);
  EXPECT_EQ(get("password.dat"), blob);  // reading leaves the file as it is
  EXPECT_EQ(files(), 1u);
}

TEST_F(CredentialsTest, PasswordThatCannotBeUsedIsNoPasswordAndTheFileStays) {
  EXPECT_EQ(load_password(folder()), std::nullopt);  // missing
  put("password.dat", "not a protected blob at all");
  EXPECT_EQ(load_password(folder()), std::nullopt);
  EXPECT_EQ(get("password.dat"), "not a protected blob at all");
  ASSERT_TRUE(save_password(folder(), ""));
  EXPECT_EQ(load_password(folder()), std::nullopt);  // empty after unprotection
  ASSERT_TRUE(save_password(folder(), "\xff\xfe"));
  EXPECT_EQ(load_password(folder()), std::nullopt);  // not UTF-8 after unprotection
}

TEST_F(CredentialsTest, PasswordThatCannotBeWrittenIsAFalseAnswerOnly) {
  EXPECT_FALSE(save_password(dir_.path("missing"), "hunter22"));
  EXPECT_FALSE(dir_.exists("missing"));
}

TEST_F(CredentialsTest, ForgettingDeletesThePasswordAndNeverFails) {
  ASSERT_TRUE(save_password(folder(), "hunter22"));
  forget_password(folder());
  EXPECT_FALSE(dir_.exists("password.dat"));
  forget_password(folder());
  EXPECT_EQ(load_password(folder()), std::nullopt);
}

}  // namespace
}  // namespace qz
