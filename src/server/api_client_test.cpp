#include "server/api_client.h"

#include <gtest/gtest.h>

#include "server/fake_transport.h"

namespace qz {
namespace {

using std::chrono::seconds;

constexpr char BASE[] = "https://game.test:8443";

ScriptedReply body_then_error(std::string body, std::optional<std::string> error = {}) {
  ScriptedReply reply;
  reply.body = std::move(body);
  reply.body_error = std::move(error);
  return reply;
}

struct ApiClientTest : ::testing::Test {
  FakeTransport transport;
  ApiClient client{transport, BASE};

  void reply(int status, Headers headers = {}, std::string body = "") {
    transport.replies.push_back({status, std::move(headers), std::move(body), {}, {}});
  }
  void redirect(int status, std::string location) { reply(status, {{"Location", location}}); }
};

TEST(EncodeFilePath, SplitsAtBothSeparatorsAndEncodesEachByte) {
  struct Case {
    std::string path, encoded;
  } cases[] = {
      {"client\\corvale-mw2.exe", "client/corvale-mw2.exe"},
      {"data/wow\\Data/x.MPQ", "data/wow/Data/x.MPQ"},
      {"a//b", "a//b"},
      {"a\\\\b", "a//b"},
      {"dir/", "dir/"},
      {"dir\\", "dir/"},
      {"/lead", "/lead"},
      {"my file.bin", "my%20file.bin"},
      {"100%.txt", "100%25.txt"},
      {"a+b", "a%2Bb"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"?#&=:;@!*'()", "%3F%23%26%3D%3A%3B%40%21%2A%27%28%29"},
      {"\x01\x7F\xFF", "%01%7F%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_file_path(c.path), c.encoded) << c.path;
}

TEST_F(ApiClientTest, FileRequestsAreAuthorizedGetsOrHeadsUnderFiles) {
  const HttpRequest get = client.file_request("GET", "client\\my file.exe").http;
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.url, "https://game.test:8443/files/client/my%20file.exe");
  EXPECT_EQ(get.connect_timeout, seconds{20});
  EXPECT_EQ(get.read_timeout, seconds{60});
  EXPECT_EQ(get.total_timeout, std::nullopt);
  EXPECT_FALSE(get.body.has_value());
  // Before any credentials the header is there, empty.
  EXPECT_EQ(get.headers, (Headers{{"Authorization", ""}}));

  client.set_credentials("player", "secret");
  const HttpRequest head = client.file_request("HEAD", "manifest.json").http;
  EXPECT_EQ(head.method, "HEAD");
  EXPECT_EQ(head.url, "https://game.test:8443/files/manifest.json");
  EXPECT_EQ(head.headers, (Headers{{"Authorization", "Basic cGxheWVyOnNlY3JldA=="}}));
}

TEST_F(ApiClientTest, ApiRequestsCarryTheSettingsOfTheirKind) {
  client.set_credentials("a", "b");
  struct Case {
    RequestKind kind;
    std::string method, path;
    bool authorized;
    int connect;
    std::optional<seconds> read, total;
  } cases[] = {
      {RequestKind::SignupOptions, "GET", "/api/signup-info", false, 10, seconds{10}, {}},
      {RequestKind::AccountCreation, "POST", "/api/signup", false, 20, seconds{30}, {}},
      {RequestKind::StatementState, "GET", "/api/attest", true, 20, seconds{30}, {}},
      {RequestKind::StatementConfirmation, "POST", "/api/attest", true, 20, seconds{30}, {}},
      {RequestKind::CrashReport, "POST", "/api/crash", true, 20, {}, seconds{180}},
  };
  for (const auto& c : cases) {
    const HttpRequest r = client.api_request(c.kind).http;
    EXPECT_EQ(r.method, c.method) << c.path;
    EXPECT_EQ(r.url, BASE + c.path);
    EXPECT_EQ(find_header(r.headers, "authorization"),
              c.authorized ? std::optional<std::string>("Basic YTpi") : std::nullopt)
        << c.path;
    EXPECT_EQ(r.connect_timeout, seconds{c.connect}) << c.path;
    EXPECT_EQ(r.read_timeout, c.read) << c.path;
    EXPECT_EQ(r.total_timeout, c.total) << c.path;
  }
}

TEST_F(ApiClientTest, AuthorizationValueIsBasicWithBase64OfNameColonPassword) {
  struct Case {
    std::string name, password, value;
  } cases[] = {
      {"", "", "Basic Og=="},
      {"player", "secret", "Basic cGxheWVyOnNlY3JldA=="},
      {"Ab1", "p:\"\\ w", "Basic QWIxOnA6Ilwgdw=="},
      {"J\xC3\xB6rg", "\xE2\x82\xAC", "Basic SsO2cmc64oKs"},
  };
  EXPECT_EQ(client.authorization_value(), "");
  for (const auto& c : cases) {
    client.set_credentials(c.name, c.password);
    EXPECT_EQ(client.authorization_value(), c.value) << c.name;
  }
}

TEST_F(ApiClientTest, JsonBodiesAreCompactInByteOrderWithTheLauncherEscapes) {
  reply(200);
  const nlohmann::json value = {
      {"name", "q\"b\\s/\b\t\n\f\r\x01\x1F\x7F caf\xC3\xA9"},
      {"code", ""},
      {"attestation_version", 3},
      {"attest", true},
      {"Zed", nullptr},
      {"\xC3\xA9", -5},
  };
  ASSERT_TRUE(
      client.send_with_json(client.api_request(RequestKind::AccountCreation), value).has_value());
  ASSERT_EQ(transport.requests.size(), 1u);
  const HttpRequest& sent = transport.requests[0];
  EXPECT_EQ(*sent.body,
            "{\"Zed\":null,\"attest\":true,\"attestation_version\":3,\"code\":\"\","
            "\"name\":\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7F caf\xC3\xA9\","
            "\"\xC3\xA9\":-5}");
  EXPECT_EQ(find_header(sent.headers, "Content-Type"), "application/json");
}

TEST_F(ApiClientTest, JsonBodiesKeepTheCallersContentType) {
  reply(200);
  ApiRequest request = client.api_request(RequestKind::CrashReport);
  request.http.headers.emplace_back("content-type", "application/json; charset=utf-8");
  ASSERT_TRUE(client.send_with_json(std::move(request), {{"b", 1}, {"a", {1, 2}}}).has_value());
  const HttpRequest& sent = transport.requests[0];
  EXPECT_EQ(*sent.body, "{\"a\":[1,2],\"b\":1}");
  EXPECT_EQ(sent.headers,
            (Headers{{"Authorization", ""}, {"content-type", "application/json; charset=utf-8"}}));
}

TEST_F(ApiClientTest, StatusesBelow400AreReplies) {
  for (const int status : {200, 204, 206, 304, 300}) reply(status, {}, "body");
  for (int i = 0; i < 5; ++i) {
    auto result = client.send_request(client.file_request("GET", "f"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(read_whole_body(**result).value(), "body");
  }
}

TEST_F(ApiClientTest, RedirectsAreFollowedWithoutAuthorization) {
  client.set_credentials("player", "secret");
  redirect(302, "/moved/f.bin");
  redirect(301, "https://cdn.test/abs");
  reply(200, {}, "payload");
  auto result = client.send_request(client.file_request("GET", "dir/f.bin"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(read_whole_body(**result).value(), "payload");
  ASSERT_EQ(transport.requests.size(), 3u);
  EXPECT_EQ(find_header(transport.requests[0].headers, "Authorization"),
            "Basic cGxheWVyOnNlY3JldA==");
  EXPECT_EQ(transport.requests[1].url, "https://game.test:8443/moved/f.bin");
  EXPECT_EQ(transport.requests[2].url, "https://cdn.test/abs");
  for (int i : {1, 2}) {
    EXPECT_EQ(find_header(transport.requests[i].headers, "Authorization"), std::nullopt);
    EXPECT_EQ(transport.requests[i].read_timeout, seconds{60});
  }
}

TEST_F(ApiClientTest, FiveRedirectsAreFollowedAndASixthFails) {
  for (int i = 0; i < 5; ++i) redirect(307, "/r" + std::to_string(i));
  reply(200);
  EXPECT_TRUE(client.send_request(client.file_request("GET", "f")).has_value());
  EXPECT_EQ(transport.requests.size(), 6u);

  transport.requests.clear();
  for (int i = 0; i < 7; ++i) redirect(302, "/loop");
  auto failed = client.send_request(client.file_request("GET", "f"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(transport.requests.size(), 6u);
  EXPECT_EQ(failed.error().status, std::nullopt);
  EXPECT_EQ(failed.error().reply, nullptr);
  EXPECT_EQ(failed.error().description,
            "https://game.test:8443/files/f: Too Many Redirects: more than 5 redirects in a row");
}

TEST_F(ApiClientTest, RedirectsKeepTheBodyExceptForSeeOther) {
  redirect(307, "/again");
  redirect(303, "/result");
  reply(200);
  ASSERT_TRUE(
      client.send_with_json(client.api_request(RequestKind::CrashReport), {{"k", 1}}).has_value());
  ASSERT_EQ(transport.requests.size(), 3u);
  EXPECT_EQ(transport.requests[1].method, "POST");
  EXPECT_EQ(transport.requests[1].body, "{\"k\":1}");
  EXPECT_EQ(find_header(transport.requests[1].headers, "Content-Type"), "application/json");
  EXPECT_EQ(transport.requests[2].method, "GET");
  EXPECT_EQ(transport.requests[2].body, std::nullopt);
  EXPECT_EQ(transport.requests[2].headers, Headers{});
}

TEST_F(ApiClientTest, RefusalsCarryStatusReplyAndDescription) {
  reply(404, {}, "not here");
  auto direct = client.send_request(client.file_request("GET", "a b"));
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().status, 404);
  EXPECT_EQ(direct.error().description, "https://game.test:8443/files/a%20b: status code 404");
  EXPECT_EQ(read_whole_body(*direct.error().reply).value(), "not here");

  redirect(302, "/b");
  reply(500);
  auto after_redirect = client.send_request(client.api_request(RequestKind::StatementState));
  ASSERT_FALSE(after_redirect.has_value());
  EXPECT_EQ(after_redirect.error().description,
            "https://game.test:8443/b: status code 500 (redirected from "
            "https://game.test:8443/api/attest)");
}

TEST_F(ApiClientTest, NoAnswerCarriesTheTransportsDescription) {
  ScriptedReply no_answer;
  no_answer.no_answer = "https://game.test:8443/api/attest: Dns Failed: x";
  transport.replies.push_back(no_answer);
  auto result = client.send_request(client.api_request(RequestKind::StatementState));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, std::nullopt);
  EXPECT_EQ(cant_reach_text(result.error()),
            "can't reach the server: https://game.test:8443/api/attest: Dns Failed: x");
}

TEST(DescribeFailure, GivesTheFixedTextsAndOtherwiseTheDescription) {
  struct Case {
    std::optional<int> status;
    std::string text;
  } cases[] = {
      {401, "Wrong account name or password, or no account yet: make one when the launcher asks"},
      {403, "the server refused the download (it may be mid-update); try again in a few minutes"},
      {429,
       "too many wrong passwords from your address; wait 15 minutes and run the launcher again"},
      {404, "can't reach the server: DESCRIPTION"},
      {400, "can't reach the server: DESCRIPTION"},
      {500, "can't reach the server: DESCRIPTION"},
      {std::nullopt, "can't reach the server: DESCRIPTION"},
  };
  for (const auto& c : cases) {
    const RequestFailure failure{c.status, nullptr, "DESCRIPTION"};
    EXPECT_EQ(describe_failure(failure), c.text) << c.status.value_or(0);
  }
  EXPECT_EQ(WRONG_CREDENTIALS_TEXT.size(), 82u);
  EXPECT_EQ(DOWNLOAD_REFUSED_TEXT.size(), 82u);
  EXPECT_EQ(TOO_MANY_TRIES_TEXT.size(), 86u);
}

TEST(ReadJsonReply, ParsesOneValueOrGivesTheFaultWithItsPlace) {
  struct Case {
    std::string body;
    std::optional<std::string> fault;  // nothing: parses
  } cases[] = {
      {" {\"b\":1,\"a\":[true,null]}\r\n\t", std::nullopt},
      {"\"caf\xC3\xA9\"", std::nullopt},
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 1"},
      {"{\"a\":1",
       "syntax error while parsing object - unexpected end of input; expected '}' "
       "at line 1 column 7"},
      {"{}\n x",
       "syntax error while parsing value - invalid literal; last read: '{}<U+000A> x'; "
       "expected end of input at line 2 column 2"},
      {"<html>",
       "syntax error while parsing value - invalid literal; last read: '<' at line 1 "
       "column 1"},
      {"\"\xFF\"",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"\xEF\xBF\xBD' at line 1 column 2"},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    transport.replies.push_back(body_then_error(c.body));
    auto reply = transport.send({});
    auto parsed = read_json_reply(**reply);
    if (c.fault) {
      ASSERT_FALSE(parsed.has_value()) << c.body;
      EXPECT_EQ(parsed.error().text, *c.fault);
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.body << ": " << parsed.error().text;
      EXPECT_EQ(*parsed, nlohmann::json::parse(c.body));
    }
  }
}

TEST(ReadJsonReply, GivesTheBodysReadError) {
  FakeTransport transport;
  transport.replies.push_back(body_then_error("{\"a\":", "https://x/y: Timed Out: no data"));
  auto reply = transport.send({});
  auto parsed = read_json_reply(**reply);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().text, "https://x/y: Timed Out: no data");
}

TEST(ReadJsonReply, RefusesABodyLongerThanTheCeilingWithoutReadingOn) {
  const std::string full = "{\"a\":1}" + std::string(MAX_JSON_REPLY - 7, ' ');
  FakeTransport transport;
  transport.replies.push_back(body_then_error(full));
  // Beyond the ceiling the body ends in a failure, which a reader that went on would report.
  transport.replies.push_back(
      body_then_error(full + std::string(1 << 20, ' '), "https://x/y: Timed Out: no data"));
  auto fits = read_json_reply(**transport.send({}));
  ASSERT_TRUE(fits.has_value()) << fits.error().text;
  EXPECT_EQ(*fits, nlohmann::json::parse(R"({"a":1})"));
  auto too_long = read_json_reply(**transport.send({}));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().text, TOO_LONG_REPLY_TEXT);
}

}  // namespace
}  // namespace qz
