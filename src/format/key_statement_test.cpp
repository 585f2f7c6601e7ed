/*
 * Checks the key statement from its signed text, through signing and the list's JSON, to reading
 * it back. The text is compared with literals, so a change of format shows even when writer and
 * reader change together. The refusal test starts from one good statement and alters a single
 * field at a time, which ties each error to its cause.
 */
#include "format/key_statement.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "format/list_key_test_support.h"
#include "format/manifest_json.h"

#include <nlohmann/json.hpp>
#include "format/strict_reader.h"

namespace qz {
namespace {

std::string der64(const ListKey& key) {
  return base64_encode(public_key_der(key));
}

class KeyStatementTest : public ::testing::Test {
 protected:
  // The two Ed25519 keys must differ, because one test expects a statement not to name its own
  // root. The P-256 key takes the second kind of key through the same text and JSON.
  ListKey root_ = make_ed25519_key();
  ListKey list_key_ = make_ed25519_key();
  ListKey token_key_ = make_p256_key();
};

TEST_F(KeyStatementTest, IsTheFixedTextOfTheEpochExpiryAndKeys) {
  const std::string a = der64(list_key_), b = der64(token_key_);
  // The expected lengths are computed, because the two kinds of key differ in size: an Ed25519 key
  // is 44 bytes of DER, so 60 base64 characters, and its line starts with "60:".
  EXPECT_EQ(key_statement_text(3, std::nullopt, {list_key_, token_key_}),
            "qz key statement 1\nepoch 3\nkeys 2\n" + std::to_string(a.size()) + ":" + a + "\n" +
                std::to_string(b.size()) + ":" + b + "\n");
  EXPECT_EQ(key_statement_text(0, 1'800'000'000, {list_key_}),
            "qz key statement 1\nepoch 0\nexpires 1800000000\nkeys 1\n" + std::to_string(a.size()) +
                ":" + a + "\n");
}

// A list signed under a statement names the statement's epoch in its signed text, so that a list
// of one epoch never passes for one of another; in epoch 0 (the move from one tier) and without a
// statement it is signed as before.
TEST_F(KeyStatementTest, ASignedListNamesTheEpochItIsSignedUnderAboveEpochZero) {
  const Manifest list{"1", {{"a", 1, std::string(64, 'a')}}, {}};
  // The epoch line stands between version and serial. Counted texts carry their length, so version
  // "1" appears as "1:1" and the file hash as "64:" and its digits.
  EXPECT_EQ(signed_list_text(ListKind::Game, list, 9, std::nullopt, 2),
            "qz signed file list 1\nkind game\nversion 1:1\nepoch 2\nserial 9\nfiles 1\n1:a 1 64:" +
                std::string(64, 'a') + "\n");
  // Passing epoch 0 must give the very digest of a call without an epoch, which keeps such lists
  // readable where the epoch is unknown.
  EXPECT_EQ(signed_list_digest(ListKind::Game, list, 9, std::nullopt, 0),
            signed_list_digest(ListKind::Game, list, 9));
  // List, kind and serial are equal, so only the epoch line can make these digests differ.
  EXPECT_NE(signed_list_digest(ListKind::Game, list, 9, std::nullopt, 1),
            signed_list_digest(ListKind::Game, list, 9, std::nullopt, 2));
}

// The statement travels in the list beside its signature, and a reader that does not look at it
// reads the list as before.
TEST_F(KeyStatementTest, TravelsInTheListAndReadsBackVerified) {
  const auto statement = sign_key_statement(root_, 4, 1'900'000'000, {list_key_, token_key_});
  ASSERT_TRUE(statement.has_value()) << statement.error().text;
  const Manifest list{"1", {{"a", 1, std::string(64, 'a')}}, {}};
  // The list is written with a statement but no signature of its own, which is why the signatures
  // are expected to be empty below.
  const auto read = parse_manifest(manifest_json(list, std::nullopt, &*statement));
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->files, list.files);
  EXPECT_TRUE(read->signatures.empty());
  ASSERT_EQ(read->key_statements.size(), 1u);
  // The list reader hands the member on as JSON text, equal here to what was written;
  // read_key_statement parses that text itself.
  EXPECT_EQ(read->key_statements[0], key_statement_json(*statement));
  const auto back = read_key_statement(read->key_statements);
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_EQ(back->root.id, root_.id);
  EXPECT_EQ(back->epoch, 4u);
  EXPECT_EQ(back->expires, 1'900'000'000u);
  ASSERT_EQ(back->keys.size(), 2u);
  // The second key is checked by position, since statement order is part of what was signed.
  EXPECT_EQ(back->keys[1].id, token_key_.id);
  EXPECT_TRUE(names_key(*back, list_key_));
  EXPECT_FALSE(names_key(*back, root_));
}

TEST_F(KeyStatementTest, RefusesEachFaultWithItsReason) {
  const auto statement = *sign_key_statement(root_, 4, std::nullopt, {list_key_});
  const std::string good = key_statement_json(statement);
  // The member with one field's JSON value replaced (or the field removed, for "").
  const auto with = [&](const std::string& field, const std::string& value) {
    auto member = nlohmann::json::parse(good);
    if (value.empty())
      member.erase(field);
    else
      member[field] = nlohmann::json::parse(value);
    // nlohmann's default object sorts members by name, so this text differs from the good one in
    // order too. That is harmless, as the reader finds members by name and verifies a text rebuilt
    // from them.
    return member.dump();
  };
  const std::string key = '"' + der64(list_key_) + '"';
  std::string seventeen = "[";
  // One valid key repeated, one more than MAX_STATEMENT_KEYS, so that only the count can be the
  // reason for refusal.
  for (int i = 0; i < 17; ++i) seventeen += (i ? "," : "") + key;
  seventeen += "]";
  // The right size but not a real signature, so it passes the size test and has to fail in the
  // verification itself.
  const std::string value = '"' + base64_encode(std::string(64, 'v')) + '"';
  // The reader stops at its first fault, so each case keeps the fields checked earlier intact. The
  // cut at 100 characters falls inside the first list key, leaving JSON that does not parse, and
  // 9007199254740993 is 2^53 + 1, the first epoch out of range.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, NO_KEY_STATEMENT},
      {{good, good}, KEY_STATEMENT_TWICE},
      {{"[1]"}, KEY_STATEMENT_NOT_OBJECT},
      {{good.substr(0, 100)}, KEY_STATEMENT_NOT_OBJECT},
      {{with("root_key", "")}, KEY_STATEMENT_BAD_ROOT},
      {{with("root_key", R"("bm90IGEga2V5")")}, KEY_STATEMENT_BAD_ROOT},
      {{with("epoch", "")}, KEY_STATEMENT_BAD_EPOCH},
      {{with("epoch", "-1")}, KEY_STATEMENT_BAD_EPOCH},
      {{with("epoch", "1.5")}, KEY_STATEMENT_BAD_EPOCH},
      {{with("epoch", R"("4")")}, KEY_STATEMENT_BAD_EPOCH},
      {{with("epoch", "9007199254740993")}, KEY_STATEMENT_BAD_EPOCH},
      {{with("expires", "-5")}, KEY_STATEMENT_BAD_EXPIRY},
      {{with("expires", "null")}, KEY_STATEMENT_BAD_EXPIRY},
      {{with("keys", "[]")}, KEY_STATEMENT_BAD_KEYS},
      {{with("keys", "")}, KEY_STATEMENT_BAD_KEYS},
      {{with("keys", key)}, KEY_STATEMENT_BAD_KEYS},
      {{with("keys", R"(["AAAA"])")}, KEY_STATEMENT_BAD_KEYS},
      {{with("keys", seventeen)}, KEY_STATEMENT_BAD_KEYS},
      {{with("value", "")}, KEY_STATEMENT_BAD_VALUE},
      {{with("value", '"' + base64_encode(std::string(63, 'v')) + '"')}, KEY_STATEMENT_BAD_VALUE},
      // Whatever is changed without the root key no longer matches its signature.
      {{with("epoch", "5")}, KEY_STATEMENT_MISMATCH},
      {{with("expires", "1")}, KEY_STATEMENT_MISMATCH},
      {{with("keys", "[" + key + "," + '"' + der64(token_key_) + "\"]")}, KEY_STATEMENT_MISMATCH},
      {{with("root_key", '"' + der64(token_key_) + '"')}, KEY_STATEMENT_MISMATCH},
      {{with("value", value)}, KEY_STATEMENT_MISMATCH},
  };
  for (const auto& [members, reason] : cases) {
    const auto read = read_key_statement(members);
    ASSERT_FALSE(read.has_value()) << reason;
    EXPECT_EQ(read.error().text, reason) << (members.empty() ? "" : members[0]);
  }
  // The unaltered statement must still read, or the refusals above would prove nothing about the
  // altered fields.
  EXPECT_TRUE(read_key_statement({good}).has_value());
  // The upper bound is inclusive for both the epoch and the expiry.
  const auto top = sign_key_statement(root_, MAX_EPOCH, MAX_EPOCH, {list_key_});
  EXPECT_TRUE(read_key_statement({key_statement_json(*top)}).has_value());
}

}  // namespace
}  // namespace qz
