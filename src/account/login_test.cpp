#include "account/login.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "account/account_test_support.h"
#include "account/credentials.h"
#include "account/statement.h"
#include "base/base64.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

const std::string INVITE_GREETING =
    "New player: type the invite code you were given.\n"
    "Already have an account: just press Enter and log in.\n";
const std::string FREE_GREETING =
    "New player: type N to make your account (it's free).\n"
    "Already have an account: just press Enter and log in.\n";
const std::string NEW_ACCOUNT_QUESTION = "New account? N for new, Enter to log in: ";
const std::string INVITE_QUESTION = "Invite code (Enter if you have an account): ";
const std::string PICK = "\nPick your account (you'll log in with it in the game too).\n";
const std::string LOGGED_IN_KEPT =
    "Logged in. (The password is kept encrypted for your Windows account.)\n\n";
const std::string PASSWORD_RULE = "Passwords are 6-16 letters, digits or symbols, no spaces.\n\n";
const std::string NAME_RULE = "Account names are 3-16 letters or digits.\n\n";
const std::string FREE_SIGNUP = R"({"invite_required":false,"attestation":{"text":"Play fair.",)"
                                R"("version":3}})";

std::string shown(std::string_view statement) {
  return "\nTo play, you must confirm this statement:\n\n    " + std::string(statement) +
         "\n\nType Y to confirm: ";
}

std::string basic(std::string_view name, std::string_view password) {
  return "Basic " + base64_encode(std::string(name) + ":" + std::string(password));
}

class Login : public AccountDialogueTest {
 protected:
  Result<void> run_step() { return log_in_or_sign_up(api_, console_, files_, folder()); }

  // Answers for the questions read from standard input.
  void answer(std::initializer_list<const char*> lines) {
    for (const char* line : lines) console_.lines.push_back(std::string(line) + "\n");
  }
  // A line typed at the hidden prompt, then Enter.
  void type(std::u32string_view keys) {
    console_.keys += keys;
    console_.keys += U'\r';
  }
  void store(const std::string& name, const std::string& password) {
    put("account.txt", name);
    ASSERT_TRUE(save_password(files_, folder(), password));
  }
  std::vector<std::string> requests() const {
    std::vector<std::string> seen;
    for (const auto& r : transport_.requests) seen.push_back(r.method + " " + r.url);
    return seen;
  }

  const std::string check = "HEAD " + url("/files/manifest.json");
  const std::string options = "GET " + url("/api/signup-info");
  const std::string signup = "POST " + url("/api/signup");
};

TEST_F(Login, StoredPairLogsInSilentlyWithOneRequest) {
  store("Kestrel", "hunter22");
  const std::string blob = get("password.dat");
  put("account.txt", "Kestrel\r\n");
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text, "");
  EXPECT_EQ(console_.device_text, "");
  EXPECT_EQ(requests(), std::vector<std::string>{check});
  EXPECT_EQ(find_header(transport_.requests[0].headers, "Authorization"),
            basic("Kestrel", "hunter22"));
  EXPECT_EQ(get("account.txt"), "Kestrel");
  EXPECT_EQ(get("password.dat"), blob);
  EXPECT_EQ(api_.authorization_value(), basic("Kestrel", "hunter22"));
}

TEST_F(Login, StoredNameWithoutPasswordAsksToLogInWithTheNameAsDefault) {
  put("account.txt", "Kestrel");
  put("password.dat", "corrupt, does not unprotect");
  answer({""});
  type(U" pass word ");
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text,
            "Log in with your game account.\nAccount name [Kestrel]: " + LOGGED_IN_KEPT);
  EXPECT_EQ(console_.device_text, "Password: \n");
  EXPECT_EQ(requests(), std::vector<std::string>{check});
  EXPECT_EQ(api_.authorization_value(), basic("Kestrel", " pass word "));
  EXPECT_EQ(load_password(folder()), " pass word ");
}

TEST_F(Login, StoredPasswordWithoutANameIsIgnored) {
  ASSERT_TRUE(save_password(files_, folder(), "hunter22"));
  const std::string blob = get("password.dat");
  put("account.txt", " \r\n");
  reply(404);  // sign-up options: defaults
  answer({"", "Kestrel"});
  type(U"");
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text,
            INVITE_GREETING + INVITE_QUESTION + "Account name: " + LOGGED_IN_KEPT);
  EXPECT_EQ(requests(), (std::vector<std::string>{options, check}));
  EXPECT_EQ(api_.authorization_value(), basic("Kestrel", ""));
  EXPECT_EQ(get("account.txt"), "Kestrel");
  EXPECT_EQ(load_password(folder()), std::nullopt);  // replaced by the typed, empty password
  EXPECT_NE(get("password.dat"), blob);
}

TEST_F(Login, NewAccountAnswersStartASignUpOrGoToTheLoginPrompt) {
  const struct {
    const char* answer;
    bool signs_up;
  } cases[] = {{"N", true},   {"n", true},   {"Y", true},   {"y", true},
               {"new", true}, {"NEW", true}, {"yes", true}, {" yes\t", true},
               {"no", false}, {"x", false},  {"", false},   {"nn", false}};
  for (const auto& c : cases) {
    console_ = ScriptedConsole();
    transport_.requests.clear();
    reply(200, FREE_SIGNUP);
    answer({c.answer});  // then the end of input at the next question
    expect_error(run_step(), "no input (the launcher needs a console to ask in)");
    const std::string next = c.signs_up ? shown("Play fair.") : "Account name: ";
    EXPECT_EQ(console_.stdout_text, FREE_GREETING + NEW_ACCOUNT_QUESTION + next) << c.answer;
  }
}

TEST_F(Login, SignUpWithoutInviteDeclinesOnceGetsANameTakenAndLogsIn) {
  reply(200, FREE_SIGNUP);
  answer({"n", "no", "N", "y", "Kestrel", "Kestrel2"});
  type(U"s3cr\"t\\x!");
  type(U"s3cr\"t\\x!");
  type(U"s3cr\"t\\x!");
  type(U"s3cr\"t\\x!");
  reply(409, R"({"message":"That name is taken."})");
  reply(201, "not read");
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text,
            FREE_GREETING + NEW_ACCOUNT_QUESTION + shown("Play fair.") +
                "No account was made: signing up needs that statement confirmed.\n\n" +
                NEW_ACCOUNT_QUESTION + shown("Play fair.") + PICK +
                "Account name: " + "That name is taken.\n\n" +
                "Account name: " + "Account Kestrel2 made.\n\n" + LOGGED_IN_KEPT);
  EXPECT_EQ(console_.device_text,
            "Password (6-16 characters, no spaces): \nPassword again: \n"
            "Password (6-16 characters, no spaces): \nPassword again: \n");
  EXPECT_EQ(requests(), (std::vector<std::string>{options, signup, signup, check}));
  EXPECT_EQ(transport_.requests[1].body,
            R"({"attest":true,"attestation_version":3,"code":"","name":"Kestrel",)"
            R"("password":"s3cr\"t\\x!"})");
  EXPECT_EQ(find_header(transport_.requests[1].headers, "Authorization"), std::nullopt);
  EXPECT_EQ(find_header(transport_.requests[1].headers, "Content-Type"), "application/json");
  EXPECT_EQ(transport_.requests[2].body,
            R"({"attest":true,"attestation_version":3,"code":"","name":"Kestrel2",)"
            R"("password":"s3cr\"t\\x!"})");
  EXPECT_EQ(api_.authorization_value(), basic("Kestrel2", "s3cr\"t\\x!"));
  EXPECT_EQ(get("account.txt"), "Kestrel2");
  EXPECT_EQ(load_password(folder()), "s3cr\"t\\x!");
}

TEST_F(Login, SignUpWithAnInviteCodeSendsItTrimmed) {
  reply(200, R"({"invite_required":true})");
  answer({"  ABCD-1234 ", "y", "Kestrel"});
  type(U"hunter22");
  type(U"hunter22");
  reply(200);
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text,
            INVITE_GREETING + INVITE_QUESTION + shown(BUILTIN_STATEMENT_TEXT) + PICK +
                "Account name: " + "Account Kestrel made.\n\n" + LOGGED_IN_KEPT);
  EXPECT_EQ(transport_.requests[1].body,
            R"({"attest":true,"attestation_version":1,"code":"ABCD-1234","name":"Kestrel",)"
            R"("password":"hunter22"})");
}

TEST_F(Login, UnusableSignUpOptionsMeanAnInviteCodeAndTheBuiltInStatement) {
  const char* bodies[] = {"not json", R"(["invite_required",false])",
                          R"({"invite_required":"false","attestation":"Play fair."})",
                          R"({"invite_required":0,"attestation":{"text":"Play fair."}})"};
  for (const char* body : bodies) {
    console_ = ScriptedConsole();
    reply(200, body);
    answer({"CODE", "y"});
    expect_error(run_step(), "no input (the launcher needs a console to ask in)");
    EXPECT_EQ(console_.stdout_text, INVITE_GREETING + INVITE_QUESTION +
                                        shown(BUILTIN_STATEMENT_TEXT) + PICK + "Account name: ")
        << body;
  }
  for (int status : {0, 500}) {
    console_ = ScriptedConsole();
    if (status == 0) {
      no_answer("Dns Failed: no such host");
    } else {
      reply(status, FREE_SIGNUP);
    }
    answer({"CODE", "y", "Kestrel"});
    type(U"hunter22");
    type(U"hunter22");
    transport_.requests.clear();
    reply(500, "<html>");
    expect_error(run_step(), "the server said no (error 500)");
    EXPECT_TRUE(
        transport_.requests[1].body->starts_with(R"({"attest":true,"attestation_version":1,)"));
  }
}

TEST_F(Login, NamesAndNewPasswordsMustMeetTheRules) {
  reply(200, FREE_SIGNUP);
  answer({"n", "y", "ab", "a_b", "abcdefghijklmnopq", "K\xc3\xa9strel", "", "abc"});
  for (std::u32string_view refused :
       {U"12345", U"12345678901234567", U"pass word", U"p\u00e4sswort", U""}) {
    type(refused);
  }
  type(U"123456");
  type(U"123457");  // does not match: asked again from the first prompt
  type(U"!\"#$%&'()*+,-./~");
  type(U"!\"#$%&'()*+,-./~");
  reply(200);
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text,
            FREE_GREETING + NEW_ACCOUNT_QUESTION + shown("Play fair.") + PICK +
                "Account name: " + NAME_RULE + "Account name: " + NAME_RULE +
                "Account name: " + NAME_RULE + "Account name: " + NAME_RULE +
                "Account name: " + NAME_RULE + "Account name: " + PASSWORD_RULE + PASSWORD_RULE +
                PASSWORD_RULE + PASSWORD_RULE + PASSWORD_RULE + "The passwords don't match.\n\n" +
                "Account abc made.\n\n" + LOGGED_IN_KEPT);
  EXPECT_EQ(transport_.requests[1].body,
            R"({"attest":true,"attestation_version":3,"code":"","name":"abc",)"
            R"("password":"!\"#$%&'()*+,-./~"})");
}

TEST_F(Login, AccountNameOfSixteenAndStoredNamesBreakingTheRule) {
  answer({"abcdefghijklmnop"});
  auto sixteen = ask_account_name(console_, "");
  ASSERT_TRUE(sixteen.has_value());
  EXPECT_EQ(*sixteen, "abcdefghijklmnop");
  console_ = ScriptedConsole();
  answer({"", "Kestrel"});
  auto name = ask_account_name(console_, "two words");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "Kestrel");
  EXPECT_EQ(console_.stdout_text,
            "Account name [two words]: " + NAME_RULE + "Account name [two words]: ");
}

TEST_F(Login, RefusedAccountCreationIsShownAndAskedAgainOrEndsTheStep) {
  // 403: the question and the statement come again; then the server cannot be reached.
  reply(200, FREE_SIGNUP);
  answer({"n", "y", "Kestrel", "n", "y", "Kestrel"});
  for (int i = 0; i < 4; ++i) type(U"hunter22");
  reply(403, R"({"message":"Sign-ups are closed today."})");
  no_answer("Connection Failed: refused");
  expect_error(run_step(), "can't reach the server: Connection Failed: refused");
  EXPECT_EQ(console_.stdout_text, FREE_GREETING + NEW_ACCOUNT_QUESTION + shown("Play fair.") +
                                      PICK + "Account name: Sign-ups are closed today.\n\n" +
                                      NEW_ACCOUNT_QUESTION + shown("Play fair.") + PICK +
                                      "Account name: ");

  const struct {
    int status;
    const char* body;
    std::string error;
  } endings[] = {
      {500, "<html>", "the server said no (error 500)"},
      {404, R"({"message":"No sign-ups here."})", "No sign-ups here."},
      {400, R"({"message":7})", ""},  // shown as "the server said no (error 400)", asked again
  };
  for (const auto& c : endings) {
    console_ = ScriptedConsole();
    reply(200, FREE_SIGNUP);
    answer({"n", "y", "Kestrel"});
    type(U"hunter22");
    type(U"hunter22");
    reply(c.status, c.body);
    if (c.error.empty()) {
      expect_error(run_step(), "no input (the launcher needs a console to ask in)");
      EXPECT_TRUE(console_.stdout_text.ends_with(
          "Account name: the server said no (error 400)\n\nAccount name: "));
    } else {
      expect_error(run_step(), c.error);
    }
  }
}

TEST_F(Login, WrongCredentialsAtTheCheckStartTheNextPassWithTheTypedName) {
  store("Kestrel", "old-password");
  reply(401);               // the stored pair
  reply(200, FREE_SIGNUP);  // options, fetched once for the step
  answer({"", "Falcon"});
  type(U"wrong");
  reply(401);
  answer({"", ""});
  type(U"right");
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  const std::string wrong = "\n" + std::string(WRONG_CREDENTIALS_TEXT) + ".\n\n";
  EXPECT_EQ(console_.stdout_text, wrong + FREE_GREETING + NEW_ACCOUNT_QUESTION +
                                      "Account name [Kestrel]: " + wrong + NEW_ACCOUNT_QUESTION +
                                      "Account name [Falcon]: " + LOGGED_IN_KEPT);
  EXPECT_EQ(requests(), (std::vector<std::string>{check, options, check, check}));
  EXPECT_EQ(get("account.txt"), "Falcon");
  EXPECT_EQ(load_password(folder()), "right");
}

TEST_F(Login, OtherFailuresAtTheCheckEndTheStepAndKeepThePassword) {
  const struct {
    int status;
    std::string error;
  } cases[] = {
      {429, std::string(TOO_MANY_TRIES_TEXT)},
      {403, std::string(DOWNLOAD_REFUSED_TEXT)},
      {500, "can't reach the server: " + url("/files/manifest.json") + ": status code 500"},
  };
  store("Kestrel", "hunter22");
  const std::string blob = get("password.dat");
  put("account.txt", "Old");
  for (const auto& c : cases) {
    reply(c.status);
    expect_error(run_step(), c.error);
    EXPECT_EQ(get("password.dat"), blob);
    EXPECT_EQ(get("account.txt"), "Old");
    EXPECT_EQ(console_.stdout_text, "");
  }
}

TEST_F(Login, AccountFileThatCannotBeWrittenEndsTheStepAfterTheServerAccepted) {
  reply(404);
  answer({"", "Kestrel"});
  type(U"hunter22");
  reply(200);
  fs::create_directory(dir_.path("account.txt"));
  auto result = run_step();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().text.find("(os error "), std::string::npos) << result.error().text;
  EXPECT_FALSE(dir_.exists("password.dat"));
}

TEST_F(Login, PasswordThatCannotBeStoredGivesTheShortMessage) {
  put("account.txt", "Kestrel");
  fs::create_directory(dir_.path("password.dat"));
  answer({""});
  type(U"hunter22");
  reply(200);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text,
            "Log in with your game account.\nAccount name [Kestrel]: Logged in.\n\n");
}

// A flush that fails is a failed write: the account file's ends the step with the system text,
// the password file's gives the short message; each keeps its old content.
TEST_F(Login, FailedFlushOfTheStoredLoginKeepsTheOldOne) {
  using Op = platform::FaultyFileSystem::Op;
  const Error failure{"Disk full. (os error 112)"};
  put("account.txt", "Kestrel\r\n");
  answer({""});
  type(U"hunter22");
  reply(200);
  files_.fail(Op::Sync, dir_.path("account.txt.new"), failure);
  expect_error(run_step(), failure.text);
  EXPECT_EQ(get("account.txt"), "Kestrel\r\n");
  EXPECT_FALSE(dir_.exists("account.txt.new"));
  EXPECT_FALSE(dir_.exists("password.dat"));

  console_ = ScriptedConsole();
  ASSERT_TRUE(save_password(files_, folder(), "old password"));
  put("account.txt", " ");  // no stored name: the player is asked
  reply(404);
  answer({"", "Kestrel"});
  type(U"new password");
  reply(200);
  files_.fail(Op::Sync, dir_.path("password.dat.new"), failure);
  ASSERT_TRUE(run_step().has_value());
  EXPECT_EQ(console_.stdout_text,
            INVITE_GREETING + INVITE_QUESTION + "Account name: " + "Logged in.\n\n");
  EXPECT_EQ(get("account.txt"), "Kestrel");
  EXPECT_EQ(load_password(folder()), "old password");
  EXPECT_FALSE(dir_.exists("password.dat.new"));
}

TEST_F(Login, InterruptedOrEndedPasswordEndsTheStep) {
  const struct {
    std::u32string keys;
    std::string error;
  } cases[] = {
      {U"abc\x03", "interrupted"},
      {U"\x04", "unexpected end of file"},
      {U"", "unexpected end of file"},
  };
  for (const auto& c : cases) {
    console_ = ScriptedConsole();
    put("account.txt", "Kestrel");
    answer({""});
    console_.keys = c.keys;
    expect_error(run_step(), c.error);
  }
  EXPECT_TRUE(transport_.requests.empty());
}

}  // namespace
}  // namespace qz
