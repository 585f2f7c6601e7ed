// What the unit tests of the account dialogues share: a temporary install folder, a scripted
// server behind a real API client, and a scripted console.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "console/scripted_console.h"
#include "platform/faulty_file_system.h"
#include "platform/test_folder.h"
#include "server/api_client.h"
#include "server/fake_transport.h"

namespace qz {

class AccountDialogueTest : public ::testing::Test {
 protected:
  static constexpr std::string_view BASE = "https://game.test";

  std::string folder() const { return dir_.path(); }
  std::string url(std::string_view path) const { return std::string(BASE) + std::string(path); }

  void reply(int status, std::string body = "") {
    ScriptedReply scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    transport_.replies.push_back(std::move(scripted));
  }
  void no_answer(std::string description) {
    ScriptedReply scripted;
    scripted.no_answer = std::move(description);
    transport_.replies.push_back(std::move(scripted));
  }

  void put(const std::string& name, const std::string& bytes) const { dir_.put(name, bytes); }
  std::string get(const std::string& name) const { return dir_.get(name); }

  template <class T>
  static void expect_error(const Result<T>& result, std::string_view text) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, text);
  }

  TestFolder dir_;
  platform::FaultyFileSystem files_;  // the disk, with faults on demand
  FakeTransport transport_;
  ApiClient api_{transport_, std::string(BASE)};
  ScriptedConsole console_;
};

}  // namespace qz
