#include "account/statement.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "account/account_test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

const std::string ASKED_BUILTIN = "\nTo play, you must confirm this statement:\n\n    " +
                                  std::string(BUILTIN_STATEMENT_TEXT) + "\n\nType Y to confirm: ";

TEST(ReadStatement, TakesAUsableStatementAndOtherwiseTheBuiltInOne) {
  const Statement builtin = builtin_statement();
  const struct {
    const char* json;
    Statement expected;
  } cases[] = {
      {R"({"text":"Be kind.","version":7})", {"Be kind.", 7}},
      {R"({"version":7,"text":" Be kind.\nReally. "})", {" Be kind.\nReally. ", 7}},
      {R"({"text":"Be kind.","version":4294967295})", {"Be kind.", 4294967295u}},
      {R"({"text":"Be kind.","version":4294967296})", {"Be kind.", 1}},
      {R"({"text":"Be kind.","version":0})", {"Be kind.", 0}},
      {R"({"text":"Be kind.","version":-3})", builtin},
      {R"({"text":"Be kind.","version":2.5})", builtin},
      {R"({"text":"Be kind.","version":7e0})", builtin},
      {R"({"text":"Be kind.","version":"7"})", builtin},
      {R"({"text":"Be kind."})", builtin},
      {R"({"text":"  \t\n ","version":7})", builtin},
      {R"({"text":7,"version":7})", builtin},
      {R"({"version":7})", builtin},
      {R"(["Be kind.",7])", builtin},
      {R"("Be kind.")", builtin},
  };
  for (const auto& c : cases) {
    const Statement got = read_statement(nlohmann::json::parse(c.json));
    EXPECT_EQ(got.text, c.expected.text) << c.json;
    EXPECT_EQ(got.version, c.expected.version) << c.json;
  }
  EXPECT_EQ(builtin.version, 1u);
  EXPECT_EQ(builtin.text.size(), 91u);
}

class StatementStep : public AccountDialogueTest {
 protected:
  Result<void> run_step() { return ensure_statement_confirmed(api_, console_, folder()); }
};

TEST_F(StatementStep, AlreadyConfirmedAsksAndPrintsNothing) {
  api_.set_credentials("Kestrel", "hunter22");
  reply(200, R"({"attested":true})");
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text, "");
  ASSERT_EQ(transport_.requests.size(), 1u);
  EXPECT_EQ(transport_.requests[0].method, "GET");
  EXPECT_EQ(transport_.requests[0].url, url("/api/attest"));
  EXPECT_EQ(find_header(transport_.requests[0].headers, "Authorization"),
            api_.authorization_value());
}

TEST_F(StatementStep, ConfirmationOfTheServersStatementIsSentWithItsVersion) {
  const struct {
    const char* state;
    std::string shown;
    const char* sent;
  } cases[] = {
      {R"({"attested":false,"text":"Play fair.","version":7})", "Play fair.",
       R"({"attest":true,"version":7})"},
      {R"({"attested":"true","text":"Play fair.","version":-3})",
       std::string(BUILTIN_STATEMENT_TEXT), R"({"attest":true,"version":1})"},
      {R"({})", std::string(BUILTIN_STATEMENT_TEXT), R"({"attest":true,"version":1})"},
      {R"([true])", std::string(BUILTIN_STATEMENT_TEXT), R"({"attest":true,"version":1})"},
  };
  for (const auto& c : cases) {
    transport_.requests.clear();
    console_.stdout_text.clear();
    console_.lines = {" Y\t\n"};
    reply(200, c.state);
    reply(204);
    ASSERT_TRUE(run_step().has_value()) << c.state;
    EXPECT_EQ(console_.stdout_text, "\nTo play, you must confirm this statement:\n\n    " +
                                        c.shown + "\n\nType Y to confirm: Thanks: confirmed.\n\n");
    ASSERT_EQ(transport_.requests.size(), 2u);
    EXPECT_EQ(transport_.requests[1].method, "POST");
    EXPECT_EQ(transport_.requests[1].url, url("/api/attest"));
    EXPECT_EQ(transport_.requests[1].body, c.sent);
    EXPECT_EQ(find_header(transport_.requests[1].headers, "Content-Type"), "application/json");
  }
}

TEST_F(StatementStep, AnythingButYIsNoConfirmationAndNothingIsSent) {
  for (const char* answer : {"yes\n", "YY\n", "n\n", "\n", "y y\n"}) {
    transport_.requests.clear();
    console_.lines = {answer};
    reply(200, R"({"attested":false})");
    expect_error(run_step(), NOT_CONFIRMED_TEXT);
    EXPECT_EQ(transport_.requests.size(), 1u) << answer;
  }
}

TEST_F(StatementStep, EndOfInputAtTheQuestionEndsTheStepWithItsError) {
  reply(200, R"({"attested":false})");
  expect_error(run_step(), "no input (the launcher needs a console to ask in)");
}

TEST_F(StatementStep, FailedStateRequestGivesTheLaunchersText) {
  reply(401);
  expect_error(run_step(), WRONG_CREDENTIALS_TEXT);
  reply(500, "oops");
  expect_error(run_step(), "can't reach the server: " + url("/api/attest") + ": status code 500");
  no_answer("Connection Failed: refused");
  expect_error(run_step(), "can't reach the server: Connection Failed: refused");
  reply(200, "{\"attested\":");
  auto bad = run_step();
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().text.starts_with("bad answer: ")) << bad.error().text;
  EXPECT_NE(bad.error().text.find(" at line 1 column "), std::string::npos) << bad.error().text;
  EXPECT_EQ(console_.stdout_text, "");
}

TEST_F(StatementStep, RefusedConfirmationGivesTheServersMessageOrTheLaunchersText) {
  const struct {
    int status;
    const char* body;
    std::string error;
  } cases[] = {
      {400, R"({"message":"That statement has changed; run again."})",
       "That statement has changed; run again."},
      {400, "", "the server didn't take the confirmation"},
      {400, R"({"message":7})", "the server didn't take the confirmation"},
      {400, R"(["message"])", "the server didn't take the confirmation"},
      {401, R"({"message":"no"})", std::string(WRONG_CREDENTIALS_TEXT)},
      {409, R"({"message":"no"})",
       "can't reach the server: " + url("/api/attest") + ": status code 409"},
  };
  for (const auto& c : cases) {
    console_.stdout_text.clear();
    console_.lines = {"y\n"};
    reply(200, R"({"attested":false})");
    reply(c.status, c.body);
    expect_error(run_step(), c.error);
    EXPECT_EQ(console_.stdout_text.find("Thanks"), std::string::npos);
  }
}

TEST_F(StatementStep, WithoutAStatementServiceTheLocalRecordDecides) {
  for (const char* held : {"1", "1\r\n", " 1 "}) {
    put("attestation.txt", held);
    reply(404);
    ASSERT_TRUE(run_step().has_value()) << held;
    EXPECT_EQ(console_.stdout_text, "");
    EXPECT_EQ(get("attestation.txt"), held);
  }
  EXPECT_EQ(transport_.requests.size(), 3u);
}

TEST_F(StatementStep, WithoutAStatementServiceTheBuiltInStatementIsConfirmedLocally) {
  for (const char* held : std::initializer_list<const char*>{"2", "", "11", nullptr}) {
    console_.stdout_text.clear();
    fs::remove(dir_.path("attestation.txt"));
    if (held) put("attestation.txt", held);
    console_.lines = {"y\n"};
    reply(404);
    ASSERT_TRUE(run_step().has_value());
    EXPECT_EQ(console_.stdout_text, ASKED_BUILTIN + "\n");
    EXPECT_EQ(get("attestation.txt"), "1");
  }
  EXPECT_EQ(transport_.requests.size(), 4u);  // nothing sent beyond the state requests
}

TEST_F(StatementStep, WithoutAStatementServiceDecliningKeepsTheRecordAsItWas) {
  put("attestation.txt", "2");
  console_.lines = {"n\n"};
  reply(404);
  expect_error(run_step(), NOT_CONFIRMED_TEXT);
  EXPECT_EQ(console_.stdout_text, ASKED_BUILTIN);
  EXPECT_EQ(get("attestation.txt"), "2");
}

TEST_F(StatementStep, LocalRecordThatCannotBeWrittenIsIgnored) {
  fs::create_directory(dir_.path("attestation.txt"));
  console_.lines = {"y\n"};
  reply(404);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text, ASKED_BUILTIN + "\n");
}

}  // namespace
}  // namespace qz
