/*
 * Builds, signs, writes and reads back the signed statement that names the list keys of an epoch.
 * Signing and reading share one path: the fields go through key_statement_text into a SHA-256, so
 * a reader verifies a text rebuilt from the parsed fields, not the JSON it was given. The reader
 * checks the members in a fixed order, each with its own error, and the signature last, once every
 * input of the digest is well formed. A statement it returns is proven only against the root key
 * it carries; whether that root counts is left to the caller.
 */
#include "format/key_statement.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/base64.h"
#include "format/json_text.h"
#include "format/list_signature.h"
#include "platform/sha256.h"

namespace qz {
namespace {

// A number member from 0 to 2^53, when it is one.
std::optional<std::uint64_t> bounded_number(const nlohmann::json& member, const char* name) {
  const auto found = member.find(name);
  // The parser stores a whole number without a minus sign as unsigned, so -1, 1.5 and "4" all fail
  // the type test before get runs. 2^53 itself passes, 2^53 + 1 does not.
  if (found == member.end() || !found->is_number_unsigned() ||
      found->get<std::uint64_t>() > MAX_EPOCH) {
    return std::nullopt;
  }
  return found->get<std::uint64_t>();
}

// The key of a base64 DER text, when it is one.
std::optional<ListKey> key_of(const nlohmann::json& text) {
  // get_ref throws on a value of another type, so this test has to come first.
  if (!text.is_string()) return std::nullopt;
  const auto der = base64_decode(text.get_ref<const std::string&>());
  if (!der.has_value()) return std::nullopt;
  auto key = read_public_list_key_der(*der);
  if (!key.has_value()) return std::nullopt;
  return std::move(*key);
}

// One entry that does not read refuses the whole member. Order and repeats are kept as they stand,
// since both enter the signed text.
Result<std::vector<ListKey>> keys_of(const nlohmann::json& member) {
  const Error refused{KEY_STATEMENT_BAD_KEYS};
  const auto keys = member.find("keys");
  if (keys == member.end() || !keys->is_array() || keys->empty() ||
      keys->size() > MAX_STATEMENT_KEYS) {
    return refused;
  }
  std::vector<ListKey> read;
  for (const auto& text : *keys) {
    auto key = key_of(text);
    if (!key) return refused;
    read.push_back(std::move(*key));
  }
  return read;
}

}  // namespace

// Each byte here is signed, so any change of wording, order or spacing makes existing statements
// fail to verify. Without an expiry its line is left out, which keeps "none" distinct from an
// expiry of 0.
std::string key_statement_text(std::uint64_t epoch, std::optional<std::uint64_t> expires,
                               const std::vector<ListKey>& keys) {
  std::string out = "qz key statement 1\nepoch ";
  append_number(out, epoch);
  if (expires) {
    out += "\nexpires ";
    append_number(out, *expires);
  }
  out += "\nkeys ";
  append_number(out, keys.size());
  out += '\n';
  for (const ListKey& key : keys) {
    append_counted(out, base64_encode(public_key_der(key)));
    out += '\n';
  }
  return out;
}

std::string key_statement_digest(std::uint64_t epoch, std::optional<std::uint64_t> expires,
                                 const std::vector<ListKey>& keys) {
  platform::Sha256 hash;
  hash.update(key_statement_text(epoch, expires, keys));
  return hash.digest();
}

Result<KeyStatement> sign_key_statement(const ListKey& root, std::uint64_t epoch,
                                        std::optional<std::uint64_t> expires,
                                        std::vector<ListKey> keys) {
  // The digest needs the keys, so it is taken before they are moved into the result.
  auto value = sign_list_digest(root, key_statement_digest(epoch, expires, keys));
  if (!value.has_value()) return value.error();
  return KeyStatement{root, epoch, expires, std::move(keys), std::move(*value)};
}

std::string key_statement_json(const KeyStatement& statement) {
  std::string out = R"({"root_key":)";
  append_json_string(out, base64_encode(public_key_der(statement.root)));
  out += R"(,"epoch":)";
  append_number(out, statement.epoch);
  // Left out when there is none, never written as null: the reader refuses an "expires" that is
  // present but not a number.
  if (statement.expires) {
    out += R"(,"expires":)";
    append_number(out, *statement.expires);
  }
  out += R"(,"keys":[)";
  for (std::size_t i = 0; i < statement.keys.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, base64_encode(public_key_der(statement.keys[i])));
  }
  out += R"(],"value":)";
  append_json_string(out, base64_encode(statement.value));
  out += '}';
  return out;
}

Result<KeyStatement> read_key_statement(const std::vector<std::string>& members) {
  if (members.empty()) return Error{NO_KEY_STATEMENT};
  if (members.size() > 1) return Error{KEY_STATEMENT_TWICE};
  // A member cut short by the reader's ceiling does not parse: it is refused as no object.
  const auto member = nlohmann::json::parse(members.front(), nullptr, false);
  if (member.is_discarded() || !member.is_object()) return Error{KEY_STATEMENT_NOT_OBJECT};

  KeyStatement statement;
  const auto root = member.find("root_key");
  auto root_key = root == member.end() ? std::nullopt : key_of(*root);
  if (!root_key) return Error{KEY_STATEMENT_BAD_ROOT};
  statement.root = std::move(*root_key);
  const auto epoch = bounded_number(member, "epoch");
  if (!epoch) return Error{KEY_STATEMENT_BAD_EPOCH};
  statement.epoch = *epoch;
  // Only absence means no expiry; a malformed one is an error, so that damage never turns a
  // limited statement into an unlimited one.
  if (member.contains("expires")) {
    statement.expires = bounded_number(member, "expires");
    if (!statement.expires) return Error{KEY_STATEMENT_BAD_EXPIRY};
  }
  auto keys = keys_of(member);
  if (!keys.has_value()) return keys.error();
  statement.keys = std::move(*keys);
  const auto value = member.find("value");
  // A missing or non-string value becomes an error Result here, so that it meets undecodable and
  // wrongly sized values in the one test below.
  auto bytes = value != member.end() && value->is_string()
                   ? base64_decode(value->get_ref<const std::string&>())
                   : Result<std::string>(Error{KEY_STATEMENT_BAD_VALUE});
  if (!bytes.has_value() || bytes->size() != LIST_SIGNATURE_SIZE) {
    return Error{KEY_STATEMENT_BAD_VALUE};
  }
  statement.value = std::move(*bytes);
  if (!verify_list_digest(statement.root,
                          key_statement_digest(statement.epoch, statement.expires, statement.keys),
                          statement.value)
           .has_value()) {
    return Error{KEY_STATEMENT_MISMATCH};
  }
  return statement;
}

// Compares ids, which are hashes of the public half, so a private key matches its public
// counterpart in the statement.
bool names_key(const KeyStatement& statement, const ListKey& key) {
  return std::any_of(statement.keys.begin(), statement.keys.end(),
                     [&](const ListKey& named) { return named.id == key.id; });
}

}  // namespace qz
