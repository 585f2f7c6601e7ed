/*
 * Makes the one text that stands for a file list when it is signed, and writes and reads the
 * signature member that travels with the list. write_signed_list is the single source of that
 * text: signed_list_text gathers its pieces and signed_list_digest hashes them, so the two cannot
 * drift apart. read_list_signature tests the member's form and stops at the first fault; whether
 * the value matches a key is not decided here.
 */
#include "format/list_signature.h"

#include <nlohmann/json.hpp>

#include <functional>

#include "base/base64.h"
#include "format/json_text.h"
#include "platform/sha256.h"

namespace qz {
namespace {

// An empty text passes, so the caller has to test the length as well.
bool is_lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Hands the signed text to take in pieces of about 64 KiB, so that a digest of it needs no copy
// of a large list.
void write_signed_list(ListKind kind, const Manifest& list, std::uint64_t serial,
                       std::optional<std::uint64_t> expires, std::optional<std::uint64_t> epoch,
                       const std::function<void(std::string_view)>& take) {
  constexpr std::size_t PIECE = 64 << 10;
  std::string out = "qz signed file list 1\nkind ";
  out += kind == ListKind::Game ? "game" : "hd";
  out += "\nversion ";
  // The version is free text and may hold a line break; the length in front tells where it ends:
  // "1.2" becomes "3:1.2".
  append_counted(out, list.version);
  // Epoch 0 signs the text of one tier: the move from one tier to two (key_statement.h).
  if (epoch && *epoch > 0) {
    out += "\nepoch ";
    append_number(out, *epoch);
  }
  // Each header line is closed by the one after it, so an absent epoch or expiry leaves no trace,
  // not even an empty line.
  out += "\nserial ";
  append_number(out, serial);
  if (expires) {
    out += "\nexpires ";
    append_number(out, *expires);
  }
  out += "\nfiles ";
  append_number(out, list.files.size());
  out += '\n';
  for (const Entry& entry : list.files) {
    append_counted(out, entry.path);
    out += ' ';
    append_number(out, entry.size);
    out += ' ';
    append_counted(out, entry.sha256);
    out += '\n';
    // Tested after a whole entry, so a piece runs past 64 KiB by less than that entry's length.
    if (out.size() >= PIECE) {
      take(out);
      out.clear();
    }
  }
  // Hands over what is left; for a short list this is the only call.
  take(out);
}

}  // namespace

void append_counted(std::string& out, std::string_view text) {
  append_number(out, text.size());
  out += ':';
  out += text;
}

std::string signed_list_text(ListKind kind, const Manifest& list, std::uint64_t serial,
                             std::optional<std::uint64_t> expires,
                             std::optional<std::uint64_t> epoch) {
  std::string text;
  write_signed_list(kind, list, serial, expires, epoch,
                    [&text](std::string_view piece) { text += piece; });
  return text;
}

std::string signed_list_digest(ListKind kind, const Manifest& list, std::uint64_t serial,
                               std::optional<std::uint64_t> expires,
                               std::optional<std::uint64_t> epoch) {
  platform::Sha256 hash;
  write_signed_list(kind, list, serial, expires, epoch,
                    [&hash](std::string_view piece) { hash.update(piece); });
  return hash.digest();
}

std::string signature_json(const ListSignature& signature) {
  std::string out = R"({"key_id":)";
  append_json_string(out, signature.key_id);
  out += R"(,"serial":)";
  append_number(out, signature.serial);
  if (signature.expires) {
    out += R"(,"expires":)";
    append_number(out, *signature.expires);
  }
  out += R"(,"value":)";
  append_json_string(out, base64_encode(signature.value));
  out += '}';
  return out;
}

Result<ListSignature> read_list_signature(const std::vector<std::string>& members) {
  if (members.empty()) return Error{"the list is not signed"};
  if (members.size() > 1) return Error{"the list is signed more than once"};
  // With exceptions off, text that is not whole JSON gives a discarded value, such as a member
  // that breaks off inside a string.
  const auto member = nlohmann::json::parse(members.front(), nullptr, false);
  if (member.is_discarded()) return Error{"the list's signature is too long"};
  if (!member.is_object()) return Error{"the list's signature is not an object"};

  ListSignature signature;
  const auto key_id = member.find("key_id");
  if (key_id == member.end() || !key_id->is_string() ||
      key_id->get_ref<const std::string&>().size() != LIST_KEY_ID_SIZE ||
      !is_lower_hex(key_id->get_ref<const std::string&>())) {
    return Error{"the list's signature has no key id of 64 hexadecimal digits"};
  }
  signature.key_id = key_id->get<std::string>();

  const auto serial = member.find("serial");
  // The type is tested before the value is taken: -1, 1.0 and 2^64 (too big for 64 bits, so parsed
  // as a float) are not unsigned, and 2^53 + 1 fails the range.
  if (serial == member.end() || !serial->is_number_unsigned() ||
      serial->get<std::uint64_t>() > MAX_LIST_SERIAL) {
    return Error{"the list's signature has no serial from 0 to 2^53"};
  }
  signature.serial = serial->get<std::uint64_t>();

  // An absent expiry leaves the field empty, while a malformed one is an error, so a bad value
  // cannot turn into "never expires".
  if (const auto expires = member.find("expires"); expires != member.end()) {
    if (!expires->is_number_unsigned() || expires->get<std::uint64_t>() > MAX_LIST_SERIAL) {
      return Error{"the list's signature has an expiry that is not a time from 0 to 2^53"};
    }
    signature.expires = expires->get<std::uint64_t>();
  }

  const auto value = member.find("value");
  if (value == member.end() || !value->is_string()) {
    return Error{"the list's signature has no value"};
  }
  auto bytes = base64_decode(value->get_ref<const std::string&>());
  if (!bytes.has_value()) return Error{"the list's signature value is not base64"};
  // Counts the decoded bytes, not the base64 characters: 64 bytes take 88 of them.
  if (bytes->size() != LIST_SIGNATURE_SIZE) {
    return Error{"the list's signature value is not " + std::to_string(LIST_SIGNATURE_SIZE) +
                 " bytes long"};
  }
  signature.value = std::move(*bytes);
  return signature;
}

}  // namespace qz
