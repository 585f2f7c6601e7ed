/*
 * Drives send_crash_report against a scripted transport, so no network is needed. Each test queues
 * its replies first, sends an entry, and then looks at the recorded request, the outcome or both.
 * One test compares the body as exact text; where others look at the body, they parse it and check
 * single members.
 */
#include "crash/crash_upload.h"

#include <gtest/gtest.h>

#include "crash/test_support.h"
#include "server/fake_transport.h"

namespace qz {
namespace {

using Kind = UploadOutcome::Kind;

// Members are constructed in the order they are declared, so transport has to stay above the api
// that is built from it.
struct SendCrashReport : ::testing::Test {
  TestFolder folder;
  FakeTransport transport;
  ApiClient api{transport, "https://game.test"};

  // The number is fixed, so a later call in the same test writes to the same path. The entry
  // returned has no dump; a test that wants one sets dump_path itself.
  CrashFiles report(const std::string& text) const {
    folder.put("crash-1700000000.txt", text);
    return {1700000000, folder.path("crash-1700000000.txt"), std::nullopt};
  }
  // Has to run before the send that should receive the reply.
  void reply(int status, std::string body = "") {
    transport.replies.push_back({status, {}, std::move(body), {}, {}});
  }
};

TEST_F(SendCrashReport, PostsTheBodyMembersInOrderWithTheGivenAuthorization) {
  api.set_credentials("player", "secret");  // the copy handed in counts, not the client's own
  reply(201, R"({"id":"4711"})");
  // The extra spaces after "kind:" and the quotes show that the kind is trimmed for its own
  // member, while the report text goes out unchanged apart from JSON escaping.
  const auto outcome = send_crash_report(api, "Basic copy", report("kind:   panic\n\"q\"\n"),
                                         "2.7.1", std::string(64, 'c'), 0xC0000005);
  EXPECT_EQ(outcome.kind, Kind::Sent);
  EXPECT_EQ(outcome.text, "4711");
  ASSERT_EQ(transport.requests.size(), 1u);
  const HttpRequest& request = transport.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://game.test/api/crash");
  EXPECT_EQ(find_header(request.headers, "Authorization"), "Basic copy");
  EXPECT_EQ(find_header(request.headers, "Content-Type"), "application/json");
  EXPECT_EQ(request.connect_timeout, std::chrono::seconds{20});
  // No separate read limit is set, which leaves the 20 seconds for connecting and the 180 seconds
  // in total as the bounds.
  EXPECT_EQ(request.read_timeout, std::nullopt);
  EXPECT_EQ(request.total_timeout, std::chrono::seconds{180});
  // 0xC0000005 is 3221225477 in decimal, and passing through a signed 32-bit type would have made
  // it negative. The members stand in alphabetical order, without dump_gz because the entry has no
  // dump.
  EXPECT_EQ(request.body, R"({"client_sha256":")" + std::string(64, 'c') +
                              R"(","crashed_at":1700000000,"exit_code":3221225477,)"
                              R"("game_version":"2.7.1","kind":"panic","launcher_version":"0.1.0",)"
                              R"("report":"kind:   panic\n\"q\"\n"})");
}

TEST_F(SendCrashReport, EmptyAuthorizationUnknownExitCodeAndNoDump) {
  reply(200);
  // With neither file present a report still goes out, and its kind falls back to "exit".
  CrashFiles own{1700000000, std::nullopt, std::nullopt};
  const auto outcome = send_crash_report(api, "", own, "2.7.1", "", std::nullopt);
  EXPECT_EQ(outcome.kind, Kind::Sent);
  EXPECT_EQ(outcome.text, "");
  const HttpRequest& request = transport.requests.at(0);
  EXPECT_EQ(find_header(request.headers, "Authorization"), "");
  const auto body = nlohmann::json::parse(*request.body);
  EXPECT_TRUE(body.at("exit_code").is_null());
  EXPECT_EQ(body.at("kind"), "exit");
  EXPECT_EQ(body.at("client_sha256"), "");
  EXPECT_FALSE(body.contains("dump_gz"));
}

TEST_F(SendCrashReport, SendsTheDumpWhenThereIsOne) {
  reply(200);
  CrashFiles entry = report("kind: native\n");
  folder.put("crash-1700000000.dmp", "MDMP dump");
  entry.dump_path = folder.path("crash-1700000000.dmp");
  (void)send_crash_report(api, "", entry, "2.7.1", "", std::nullopt);
  const auto body = nlohmann::json::parse(*transport.requests.at(0).body);
  // Only the start is compared, because the bytes after the header depend on how zlib compresses
  // the data.
  EXPECT_TRUE(body.at("dump_gz").get<std::string>().starts_with("H4sIAAAAAAAC/"));  // gzip header
  EXPECT_EQ(body.at("kind"), "native");
}

TEST_F(SendCrashReport, ClassifiesTheAnswer) {
  // A 200 or 204 counts as sent whatever its body holds; a numeric id, text that is not JSON and
  // an object with trailing text each leave the id empty. For refusals the message is used only
  // when it is a string with something in it. Status 0 with an error text plays a connection that
  // failed.
  struct Case {
    ScriptedReply answer;
    Kind kind;
    std::string text;
  } cases[] = {
      {{200, {}, R"({"id":5})", {}, {}}, Kind::Sent, ""},
      {{200, {}, "not json", {}, {}}, Kind::Sent, ""},
      {{204, {}, R"({"id":"x"} trailing)", {}, {}}, Kind::Sent, ""},
      {{413, {}, "", {}, {}}, Kind::Rejected, "the server said no (error 413)"},
      {{400, {}, R"({"message":"report too old"})", {}, {}}, Kind::Rejected, "report too old"},
      {{400, {}, R"({"message":""})", {}, {}}, Kind::Rejected, "the server said no (error 400)"},
      {{422, {}, R"({"message":3})", {}, {}}, Kind::Rejected, "the server said no (error 422)"},
      {{500, {}, "<html>", {}, {}}, Kind::Rejected, "the server said no (error 500)"},
      {{0, {}, "", {}, "https://game.test/api/crash: Connection Failed: refused"},
       Kind::Unreachable,
       "can't reach the server: https://game.test/api/crash: Connection Failed: refused"},
  };
  for (auto& c : cases) {
    // One reply is queued for each report sent, so the cases can share the transport and the
    // client.
    transport.replies.push_back(c.answer);
    const auto outcome = send_crash_report(api, "", report("x"), "1", "", std::nullopt);
    EXPECT_EQ(outcome.kind, c.kind) << c.text;
    EXPECT_EQ(outcome.text, c.text);
  }
}

}  // namespace
}  // namespace qz
