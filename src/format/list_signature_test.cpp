/*
 * Checks the signed text byte by byte, that its digest is the plain SHA-256 of it, and that
 * changes to the list change it while changes to the JSON spelling do not. The later tests follow
 * the signature member through parse_manifest, which keeps it as compact JSON without judging it,
 * and then through read_list_signature, which does judge it. No key is needed: the key ids and
 * values are made-up bytes, since only their form is tested.
 */
#include "format/list_signature.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/base64.h"
#include "format/manifest_json.h"
#include "format/strict_reader.h"
#include "platform/sha256.h"

namespace qz {
namespace {

// As long as a real digest in hex, so each one appears in the signed text behind "64:".
const std::string DIGEST_A(64, 'a');
const std::string DIGEST_B(64, 'b');

// The second entry has a backslash and a space in its path and a size of 0, so the expected texts
// also show that paths go in unescaped and that a zero is written out.
Manifest sample_list() {
  return {"1.2", {{"client/game.exe", 10, DIGEST_A}, {"data\\x y.bin", 0, DIGEST_B}}, {}};
}

TEST(SignedListText, IsTheFixedTextOfWhatTheLauncherActsOn) {
  EXPECT_EQ(signed_list_text(ListKind::Game, sample_list(), 7),
            "qz signed file list 1\nkind game\nversion 3:1.2\nserial 7\nfiles 2\n"
            "15:client/game.exe 10 64:" +
                DIGEST_A + "\n12:data\\x y.bin 0 64:" + DIGEST_B + "\n");
  // An empty version still gets its count, "0:", and a list with no entries ends right after the
  // "files 0" line.
  EXPECT_EQ(signed_list_text(ListKind::Hd, {"", {}, {}}, 0),
            "qz signed file list 1\nkind hd\nversion 0:\nserial 0\nfiles 0\n");
}

// The digest is made as the text is, in pieces: a list of many pieces' length gives the same.
TEST(SignedListText, DigestIsTheSha256OfTheText) {
  // An added entry such as f1000 takes 78 bytes of signed text, so 3000 of them come to about
  // 233,000 bytes: three pieces of just over 64 KiB and a shorter last one. The sample list alone
  // fits in a single piece, so both ways through the piece writer are compared.
  Manifest list = sample_list();
  for (int i = 0; i < 3000; ++i) list.files.push_back({"f" + std::to_string(i), 1, DIGEST_A});
  for (const Manifest& each : {sample_list(), list}) {
    const std::string text = signed_list_text(ListKind::Game, each, 9);
    platform::Sha256 hash;
    hash.update(text);
    EXPECT_EQ(signed_list_digest(ListKind::Game, each, 9), hash.digest()) << text.size();
  }
}

TEST(SignedListText, DiffersWhenAnyOneFieldDiffers) {
  // Every change below starts from these same inputs: kind Game, the sample list and serial 7.
  const std::string base = signed_list_text(ListKind::Game, sample_list(), 7);
  const std::pair<const char*, std::function<void(ListKind&, Manifest&, std::uint64_t&)>>
      changes[] = {
          {"kind", [](ListKind& k, Manifest&, std::uint64_t&) { k = ListKind::Hd; }},
          {"version", [](ListKind&, Manifest& m, std::uint64_t&) { m.version = "1.3"; }},
          {"serial", [](ListKind&, Manifest&, std::uint64_t& s) { s = 8; }},
          {"path",
           [](ListKind&, Manifest& m, std::uint64_t&) { m.files[0].path = "client/Game.exe"; }},
          {"size", [](ListKind&, Manifest& m, std::uint64_t&) { m.files[1].size = 1; }},
          {"sha256", [](ListKind&, Manifest& m, std::uint64_t&) { m.files[0].sha256[63] = 'b'; }},
          {"order",
           [](ListKind&, Manifest& m, std::uint64_t&) { std::swap(m.files[0], m.files[1]); }},
          {"one entry less", [](ListKind&, Manifest& m, std::uint64_t&) { m.files.pop_back(); }},
          {"one entry more",
           [](ListKind&, Manifest& m, std::uint64_t&) { m.files.push_back(m.files[0]); }},
          // A path that holds what would follow it must not pass for the next fields.
          {"fields moved into the path",
           [](ListKind&, Manifest& m, std::uint64_t&) {
             // The path swallows the line break and the start of a second entry. It is 12 + 6 + 64
             // + 1 + 18 = 101 bytes long, so its entry opens with "101:" and the header says
             // "files 1", where two real entries would give "files 2" and a count of 12 or 15
             // before each path.
             m.files = {{"data\\x y.bin 0 64:" + DIGEST_B + "\n15:client/game.exe", 10, DIGEST_A}};
           }},
      };
  // Kind, list and serial are made anew on each round, so one change never carries over into the
  // next.
  for (const auto& [name, change] : changes) {
    ListKind kind = ListKind::Game;
    Manifest list = sample_list();
    std::uint64_t serial = 7;
    change(kind, list, serial);
    EXPECT_NE(signed_list_text(kind, list, serial), base) << name;
  }
}

TEST(SignedListText, IgnoresExtraMembersAndHowTheJsonIsSpelt) {
  const std::string plain = manifest_json(sample_list());
  const std::string other_spelling =
      R"( {"files":[{"sha256":")" + DIGEST_A +
      R"(","x":[1,{"y":null}],"path":"client\/g\u0061me.exe","size":10},)"
      R"(["data\\x y.bin",0,")" +
      DIGEST_B + R"("]],"comment":"hi","version":"1.\u0032"} )";
  for (const std::string& json : {plain, other_spelling}) {
    const auto list = parse_manifest(json);
    // Has to stop the test on failure, because the next statement dereferences the list.
    ASSERT_TRUE(list.has_value()) << list.error().text;
    EXPECT_EQ(signed_list_text(ListKind::Game, *list, 7),
              signed_list_text(ListKind::Game, sample_list(), 7));
  }
}

TEST(ListSignatureMember, IsReadAsIfAbsentAndKeptAsCompactJson) {
  // The serial is 2^53, the highest allowed, and must come through with every digit.
  const std::string signature = signature_json(
      {std::string(64, 'c'), 9007199254740992u, std::string(64, '\xFF'), std::nullopt});
  const std::string json = R"({"version":"1","signature" : { "key_id" : ")" + std::string(64, 'c') +
                           R"(", "serial":9007199254740992, "value":")" +
                           base64_encode(std::string(64, '\xFF')) +
                           R"(" },"files":[],"signature":[1.5,-2,true,null,"\u0041",{}]})";
  const auto list = parse_manifest(json);
  ASSERT_TRUE(list.has_value()) << list.error().text;
  EXPECT_EQ(list->version, "1");
  EXPECT_TRUE(list->files.empty());
  // Both top-level members are kept, in order, even though the second is no signature at all.
  // Dropping one here would hide from read_list_signature that the list is signed more than once.
  ASSERT_EQ(list->signatures.size(), 2u);
  EXPECT_EQ(list->signatures[0], signature);
  EXPECT_EQ(list->signatures[1], R"([1.5,-2,true,null,"A",{}])");

  // Only the top level's member counts; the array form has none.
  const auto nested = parse_manifest(R"({"version":"1","files":[{"path":"a","size":1,"sha256":"x",)"
                                     R"("signature":{}}],"x":{"signature":1}})");
  ASSERT_TRUE(nested.has_value());
  EXPECT_TRUE(nested->signatures.empty());
  EXPECT_TRUE(parse_manifest(R"(["1",[]])")->signatures.empty());

  // A written signed list reads back with its signature.
  const ListSignature written{std::string(64, '0'), 3, std::string(64, 'z'), std::nullopt};
  // Goes the whole way round: signature_json inside manifest_json, then parse_manifest, then
  // read_list_signature, with the raw value passing through base64 and back.
  const auto back = parse_manifest(manifest_json(sample_list(), written));
  ASSERT_TRUE(back.has_value());
  const auto read = read_list_signature(back->signatures);
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->key_id, written.key_id);
  EXPECT_EQ(read->serial, 3u);
  EXPECT_EQ(read->value, written.value);
}

TEST(ListSignatureMember, RefusesEachFaultWithItsReason) {
  const std::string id(64, 'a');
  const std::string value = base64_encode(std::string(64, 'v'));
  // Takes each field as raw JSON, quotation marks included, so that a case can also put a number,
  // a null or a string where another type belongs.
  const auto member = [&](const std::string& key_id, const std::string& serial,
                          const std::string& value_json) {
    return R"({"key_id":)" + key_id + R"(,"serial":)" + serial + R"(,"value":)" + value_json + "}";
  };
  const std::string good = member('"' + id + '"', "1", '"' + value + '"');
  const std::string no_id = "the list's signature has no key id of 64 hexadecimal digits";
  const std::string no_serial = "the list's signature has no serial from 0 to 2^53";
  // Apart from the cases about the number or shape of members, each case spoils one field of the
  // good member. The ids have 65 digits, 62 digits, upper case or the wrong type, or are absent;
  // the serials reach 2^53 + 1 and 2^64, just past the allowed range and past 64 bits. The member
  // that breaks off inside its key id is the one reported as too long.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "the list is not signed"},
      {{good, good}, "the list is signed more than once"},
      {{"[1]"}, "the list's signature is not an object"},
      {{R"("text")"}, "the list's signature is not an object"},
      {{"{\"key_id\":\"" + std::string(5000, 'a')}, "the list's signature is too long"},
      {{member('"' + id + "a\"", "1", '"' + value + '"')}, no_id},
      {{member('"' + id.substr(2) + '"', "1", '"' + value + '"')}, no_id},
      {{member('"' + std::string(64, 'A') + '"', "1", '"' + value + '"')}, no_id},
      {{member("7", "1", '"' + value + '"')}, no_id},
      {{R"({"serial":1,"value":")" + value + "\"}"}, no_id},
      {{member('"' + id + '"', "-1", '"' + value + '"')}, no_serial},
      {{member('"' + id + '"', "1.0", '"' + value + '"')}, no_serial},
      {{member('"' + id + '"', "\"1\"", '"' + value + '"')}, no_serial},
      {{member('"' + id + '"', "9007199254740993", '"' + value + '"')}, no_serial},
      {{member('"' + id + '"', "18446744073709551616", '"' + value + '"')}, no_serial},
      {{member('"' + id + '"', "1", "null")}, "the list's signature has no value"},
      {{member('"' + id + '"', "1", "\"not base64!\"")},
       "the list's signature value is not base64"},
      {{member('"' + id + '"', "1", '"' + base64_encode(std::string(63, 'v')) + '"')},
       "the list's signature value is not 64 bytes long"},
      {{member('"' + id + '"', "1", '"' + base64_encode(std::string(72, 'v')) + '"')},
       "the list's signature value is not 64 bytes long"},
  };
  // The exact text is compared, so a case that fails for another reason than its own does not
  // pass.
  for (const auto& [members, reason] : cases) {
    const auto read = read_list_signature(members);
    ASSERT_FALSE(read.has_value()) << reason;
    EXPECT_EQ(read.error().text, reason) << (members.empty() ? "" : members[0]);
  }
  // The unspoiled member is accepted, so the refusals above come from the spoiled fields; the
  // second check shows that 2^53 itself is still in range.
  EXPECT_TRUE(read_list_signature({good}).has_value());
  EXPECT_TRUE(read_list_signature({member('"' + id + '"', "9007199254740992", '"' + value + '"')})
                  .has_value());
}

}  // namespace
}  // namespace qz
