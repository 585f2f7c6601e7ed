#include "account/login.h"

#include <optional>

#include "account/credentials.h"
#include "account/statement.h"
#include "base/text.h"
#include "console/ask_hidden.h"
#include "console/ask_line.h"
#include "console/ask_statement.h"
#include "format/file_area.h"
#include "server/server_message.h"

namespace qz {
namespace {

struct Credentials {
  std::string name;
  std::string password;
  bool typed = false;  // typed in this run, not read from "password.dat"
};

// What the server says about signing up; the defaults stand for every failure.
struct SignupOptions {
  bool invite_required = true;
  Statement statement = builtin_statement();
};

bool is_ascii_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_valid_account_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return false;
  for (const char c : name) {
    if (!is_ascii_letter_or_digit(c)) return false;
  }
  return true;
}

// New passwords: 6-16 printable ASCII characters other than the space.
bool is_valid_new_password(std::string_view password) {
  if (password.size() < 6 || password.size() > 16) return false;
  for (const char c : password) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

SignupOptions fetch_signup_options(ApiClient& api) {
  SignupOptions options;
  auto sent = api.send_request(api.api_request(RequestKind::SignupOptions));
  if (!sent.has_value()) return options;
  auto reply = read_json_reply(**sent);
  if (!reply.has_value() || !reply->is_object()) return options;
  const auto invite_required = reply->find("invite_required");
  if (invite_required != reply->end() && invite_required->is_boolean()) {
    options.invite_required = invite_required->get<bool>();
  }
  const auto statement = reply->find("attestation");
  if (statement != reply->end()) options.statement = read_statement(*statement);
  return options;
}

// Whether the answer to "New account?" asks for one.
bool wants_new_account(std::string_view answer) {
  const std::string choice = ascii_lower(answer);
  return choice == "n" || choice == "y" || choice == "new" || choice == "yes";
}

// Where the dialogue stands: each state asks or does one thing and names the next.
enum class Dialogue {
  GreetReturning,      // a player with an account name: to the login prompt
  GreetNew,            // a new player, or a stored pair the server refused
  NewAccountQuestion,  // an invite code or N for a new account; Enter to log in
  ConfirmStatement,    // the statement a new account needs confirmed
  PickAccount,         // a name and a password, until the server makes the account
  LoginPrompt,         // a name and a password of an account
  Check,               // one authorized request proves the pair
  Done
};

class AccountStep {
 public:
  AccountStep(ApiClient& api, Console& console, platform::FileSystem& files,
              const std::string& install_dir)
      : api_(api),
        console_(console),
        files_(files),
        install_dir_(install_dir),
        current_name_(load_account_name(install_dir)) {}

  Result<void> run() {
    for (Dialogue state = first_state(); state != Dialogue::Done;) {
      auto next = step(state);
      if (!next.has_value()) return next.error();
      state = *next;
    }
    return ok();
  }

 private:
  // A stored pair goes straight to the check; the dialogue starts only without one.
  Dialogue first_state() {
    if (current_name_.empty()) return Dialogue::GreetNew;
    if (auto stored = load_password(install_dir_)) {
      credentials_ = {current_name_, std::move(*stored), false};
      return Dialogue::Check;
    }
    return Dialogue::GreetReturning;
  }

  Result<Dialogue> step(Dialogue state) {
    switch (state) {
      case Dialogue::GreetReturning:
        console_.out("Log in with your game account.\n");
        return Dialogue::LoginPrompt;
      case Dialogue::GreetNew:
        greet_new_player();
        return Dialogue::NewAccountQuestion;
      case Dialogue::NewAccountQuestion:
        return new_account_question();
      case Dialogue::ConfirmStatement:
        return confirm_statement();
      case Dialogue::PickAccount:
        return pick_account();
      case Dialogue::LoginPrompt:
        return login_prompt();
      case Dialogue::Check:
        return check();
      case Dialogue::Done:
        break;
    }
    return Dialogue::Done;
  }

  // Asked of the server once, when a new player's question first needs it.
  const SignupOptions& signup_options() {
    if (!options_) options_ = fetch_signup_options(api_);
    return *options_;
  }

  void greet_new_player() {
    if (signup_options().invite_required) {
      console_.out(
          "New player: type the invite code you were given.\n"
          "Already have an account: just press Enter and log in.\n");
    } else {
      console_.out(
          "New player: type N to make your account (it's free).\n"
          "Already have an account: just press Enter and log in.\n");
    }
  }

  Result<Dialogue> new_account_question() {
    if (signup_options().invite_required) {
      auto code = ask_line(console_, "Invite code (Enter if you have an account): ");
      if (!code.has_value()) return code.error();
      if (code->empty()) return Dialogue::LoginPrompt;
      invite_code_ = std::move(*code);
      return Dialogue::ConfirmStatement;
    }
    auto answer = ask_line(console_, "New account? N for new, Enter to log in: ");
    if (!answer.has_value()) return answer.error();
    if (!wants_new_account(*answer)) return Dialogue::LoginPrompt;
    invite_code_.clear();  // a new account without one
    return Dialogue::ConfirmStatement;
  }

  Result<Dialogue> confirm_statement() {
    auto confirmed = ask_statement(console_, signup_options().statement.text);
    if (!confirmed.has_value()) return confirmed.error();
    if (!*confirmed) {
      console_.out("No account was made: signing up needs that statement confirmed.\n\n");
      return Dialogue::NewAccountQuestion;
    }
    console_.out("\nPick your account (you'll log in with it in the game too).\n");
    return Dialogue::PickAccount;
  }

  // A name the server refuses (taken, or not allowed) is asked again; a refused invite code sends
  // the player back to the new-account question.
  Result<Dialogue> pick_account() {
    auto name = ask_account_name(console_, "");
    if (!name.has_value()) return name.error();
    auto password = ask_new_password();
    if (!password.has_value()) return password.error();
    const nlohmann::json body{{"attest", true},
                              {"attestation_version", signup_options().statement.version},
                              {"code", invite_code_},
                              {"name", *name},
                              {"password", *password}};
    auto sent = api_.send_with_json(api_.api_request(RequestKind::AccountCreation), body);
    if (sent.has_value()) {
      console_.out("Account " + *name + " made.\n\n");
      credentials_ = {*name, std::move(*password), true};
      return Dialogue::Check;
    }
    RequestFailure failure = std::move(sent).error();
    if (!failure.status) return Error{cant_reach_text(failure)};
    const int status = *failure.status;
    const std::string message = server_message(failure).value_or("the server said no (error " +
                                                                 std::to_string(status) + ")");
    if (status != 400 && status != 409 && status != 403) return Error{message};
    console_.out(message + "\n\n");
    return status == 403 ? Dialogue::NewAccountQuestion : Dialogue::PickAccount;
  }

  Result<std::string> ask_new_password() {
    for (;;) {
      auto password = ask_hidden(console_, "Password (6-16 characters, no spaces): ");
      if (!password.has_value()) return password;
      if (!is_valid_new_password(*password)) {
        console_.out("Passwords are 6-16 letters, digits or symbols, no spaces.\n\n");
        continue;
      }
      auto again = ask_hidden(console_, "Password again: ");
      if (!again.has_value()) return again;
      if (*again == *password) return password;
      console_.out("The passwords don't match.\n\n");
    }
  }

  Result<Dialogue> login_prompt() {
    auto name = ask_account_name(console_, current_name_);
    if (!name.has_value()) return name.error();
    current_name_ = std::move(*name);
    auto password = ask_hidden(console_, "Password: ");
    if (!password.has_value()) return password.error();
    credentials_ = {current_name_, std::move(*password), true};
    return Dialogue::Check;
  }

  // A refused pair is forgotten; after a stored one the player is greeted as a new player, after
  // a typed one asked again whether they have an account.
  Result<Dialogue> check() {
    api_.set_credentials(credentials_.name, credentials_.password);
    auto sent = api_.send_request(api_.file_request("HEAD", GAME_LIST));
    if (sent.has_value()) {
      auto kept = keep(credentials_);
      if (!kept.has_value()) return kept.error();
      return Dialogue::Done;
    }
    const std::string text = describe_failure(sent.error());
    if (text != WRONG_CREDENTIALS_TEXT) return Error{text};
    console_.out("\n" + text + ".\n\n");
    forget_password(install_dir_);
    return credentials_.typed ? Dialogue::NewAccountQuestion : Dialogue::GreetNew;
  }

  Result<void> keep(const Credentials& credentials) {
    auto saved = save_account_name(files_, install_dir_, credentials.name);
    if (!saved.has_value()) return saved;
    if (!credentials.typed) return ok();
    if (save_password(files_, install_dir_, credentials.password)) {
      console_.out("Logged in. (The password is kept encrypted for your Windows account.)\n\n");
    } else {
      console_.out("Logged in.\n\n");
    }
    return ok();
  }

  ApiClient& api_;
  Console& console_;
  platform::FileSystem& files_;
  const std::string& install_dir_;
  std::string current_name_;
  std::optional<SignupOptions> options_;
  std::string invite_code_;  // "" for a new account where none is required
  Credentials credentials_;  // the pair to check
};

}  // namespace

Result<std::string> ask_account_name(Console& console, std::string_view default_name) {
  const std::string question = default_name.empty()
                                   ? std::string("Account name: ")
                                   : "Account name [" + std::string(default_name) + "]: ";
  for (;;) {
    auto answer = ask_line(console, question);
    if (!answer.has_value()) return answer;
    std::string name = answer->empty() ? std::string(default_name) : std::move(*answer);
    if (is_valid_account_name(name)) return name;
    console.out("Account names are 3-16 letters or digits.\n\n");
  }
}

Result<void> log_in_or_sign_up(ApiClient& api, Console& console, platform::FileSystem& files,
                               const std::string& install_dir) {
  return AccountStep(api, console, files, install_dir).run();
}

}  // namespace qz
