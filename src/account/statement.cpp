#include "account/statement.h"

#include "base/text.h"
#include "console/ask_statement.h"
#include "platform/fs.h"
#include "server/server_message.h"

namespace qz {
namespace {

constexpr std::string_view LOCAL_RECORD_FILE = "attestation.txt";

// The server has no statement service: the built-in statement's confirmation is kept locally.
Result<void> confirm_with_local_record(Console& console, const std::string& install_dir) {
  const std::string path = platform::join(install_dir, LOCAL_RECORD_FILE);
  const std::string version = std::to_string(BUILTIN_STATEMENT_VERSION);
  auto record = platform::read_file(path);
  if (record.has_value() && is_valid_utf8(*record) && trim_white_space(*record) == version) {
    return ok();
  }
  auto confirmed = ask_statement(console, BUILTIN_STATEMENT_TEXT);
  if (!confirmed.has_value()) return confirmed.error();
  if (!*confirmed) return Error{std::string(NOT_CONFIRMED_TEXT)};
  ignore_failure(platform::write_file(path, version));
  console.out("\n");
  return ok();
}

Result<void> send_confirmation(ApiClient& api, Console& console, std::uint32_t version) {
  auto sent = api.send_with_json(api.api_request(RequestKind::StatementConfirmation),
                                 nlohmann::json{{"attest", true}, {"version", version}});
  if (sent.has_value()) {
    console.out("Thanks: confirmed.\n\n");
    return ok();
  }
  RequestFailure failure = std::move(sent).error();
  if (failure.status == 400) {
    return Error{server_message(failure).value_or("the server didn't take the confirmation")};
  }
  return Error{describe_failure(failure)};
}

}  // namespace

Statement builtin_statement() {
  return {std::string(BUILTIN_STATEMENT_TEXT), BUILTIN_STATEMENT_VERSION};
}

Statement read_statement(const nlohmann::json& value) {
  if (!value.is_object()) return builtin_statement();
  const auto text = value.find("text");
  const auto version = value.find("version");
  if (text == value.end() || !text->is_string() || version == value.end() ||
      !version->is_number_unsigned()) {
    return builtin_statement();
  }
  const auto& words = text->get_ref<const std::string&>();
  if (trim_white_space(words).empty()) return builtin_statement();
  const auto number = version->get<std::uint64_t>();
  return {words, number > UINT32_MAX ? 1u : static_cast<std::uint32_t>(number)};
}

Result<void> ensure_statement_confirmed(ApiClient& api, Console& console,
                                        const std::string& install_dir) {
  auto sent = api.send_request(api.api_request(RequestKind::StatementState));
  if (!sent.has_value()) {
    if (sent.error().status == 404) return confirm_with_local_record(console, install_dir);
    return Error{describe_failure(sent.error())};
  }
  auto reply = read_json_reply(**sent);
  if (!reply.has_value()) return Error{"bad answer: " + reply.error().text};
  const auto attested = reply->find("attested");  // end() when the reply is no object
  if (attested != reply->end() && attested->is_boolean() && attested->get<bool>()) return ok();
  const Statement statement = read_statement(*reply);
  auto confirmed = ask_statement(console, statement.text);
  if (!confirmed.has_value()) return confirmed.error();
  if (!*confirmed) return Error{std::string(NOT_CONFIRMED_TEXT)};
  return send_confirmation(api, console, statement.version);
}

}  // namespace qz
