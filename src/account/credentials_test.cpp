#include "account/credentials.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/faulty_file_system.h"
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
  platform::FaultyFileSystem files_;  // the disk, with faults on demand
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
  ASSERT_TRUE(save_account_name(files_, folder(), "Kestrel").has_value());
  EXPECT_EQ(get("account.txt"), "Kestrel");
  EXPECT_EQ(files(), 1u);
}

// Each stored login is written under a temporary name and flushed through the handle that wrote
// it before it takes its name, so that a power cut leaves the old login or the new one.
TEST_F(CredentialsTest, StoredLoginIsFlushedBeforeItTakesItsName) {
  ASSERT_TRUE(save_account_name(files_, folder(), "Kestrel").has_value());
  ASSERT_TRUE(save_password(files_, folder(), "hunter22"));
  std::vector<std::string> expected;
  for (const std::string name : {"account.txt", "password.dat"}) {
    const std::string path = dir_.path(name), temporary = path + ".new";
    expected.insert(expected.end(), {"open_write " + temporary, "write " + temporary,
                                     "sync " + temporary, "rename " + temporary + " -> " + path});
  }
  EXPECT_EQ(files_.calls, expected);
}

// A write, a flush or a rename that fails is a failed write: the old file stays whole, the
// temporary one goes, and the account name's failure is the system text.
TEST_F(CredentialsTest, FailedWriteOrFlushKeepsTheOldStoredLogin) {
  using Op = platform::FaultyFileSystem::Op;
  const Error failure{
      "The request could not be performed because of an I/O device error. (os "
      "error 1117)"};
  ASSERT_TRUE(save_password(files_, folder(), "old password"));
  const std::string old_blob = get("password.dat");
  for (const Op op : {Op::OpenWrite, Op::Write, Op::Sync, Op::Rename}) {
    put("account.txt", "Old");
    for (const std::string name : {"account.txt", "password.dat"}) {
      files_.fail(op, dir_.path(name + ".new"), failure);
    }
    auto saved = save_account_name(files_, folder(), "Kestrel");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text, failure.text);
    EXPECT_FALSE(save_password(files_, folder(), "new password"));
    EXPECT_EQ(get("account.txt"), "Old");
    EXPECT_EQ(get("password.dat"), old_blob);
    EXPECT_EQ(files(), 2u) << static_cast<int>(op);  // no temporary file left behind
  }
  files_.cut_write(dir_.path("account.txt.new"), 3, failure);
  EXPECT_FALSE(save_account_name(files_, folder(), "Kestrel").has_value());
  EXPECT_EQ(get("account.txt"), "Old");
  EXPECT_EQ(files(), 2u);
}

TEST_F(CredentialsTest, AccountNameThatCannotBeWrittenGivesTheSystemText) {
  auto saved = save_account_name(files_, dir_.path("missing"), "Kestrel");
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().text.find("(os error "), std::string::npos) << saved.error().text;
}

TEST_F(CredentialsTest, PasswordIsStoredProtectedAndReadBack) {
  const std::string password = "p\"ss\\w0rd!";
  ASSERT_TRUE(save_password(files_, folder(), password));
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
  ASSERT_TRUE(save_password(files_, folder(), ""));
  EXPECT_EQ(load_password(folder()), std::nullopt);  // empty after unprotection
  ASSERT_TRUE(save_password(files_, folder(), "\xff\xfe"));
  EXPECT_EQ(load_password(folder()), std::nullopt);  // not UTF-8 after unprotection
}

TEST_F(CredentialsTest, PasswordThatCannotBeWrittenIsAFalseAnswerOnly) {
  EXPECT_FALSE(save_password(files_, dir_.path("missing"), "hunter22"));
  EXPECT_FALSE(dir_.exists("missing"));
}

TEST_F(CredentialsTest, ForgettingDeletesThePasswordAndNeverFails) {
  ASSERT_TRUE(save_password(files_, folder(), "hunter22"));
  forget_password(folder());
  EXPECT_FALSE(dir_.exists("password.dat"));
  forget_password(folder());
  EXPECT_EQ(load_password(folder()), std::nullopt);
}

}  // namespace
}  // namespace qz
