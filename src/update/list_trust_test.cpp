/*
 * Checks which lists are accepted or refused, the exact reason given, and what "list-serial.txt"
 * holds afterwards. The two fixtures make their own keys and folder and call accept_game_list with
 * a chosen trust and time, one for list keys and one for root keys. Within a test the folder is
 * shared between calls, so a serial kept by one accepted list governs the next and the order of
 * the steps matters. The last two tests leave signatures aside and check the text forms of the
 * kept file.
 */
#include "update/list_trust.h"

#include <gtest/gtest.h>

#include "format/list_key_test_support.h"
#include "format/strict_reader.h"
#include "platform/faulty_file_system.h"
#include "platform/test_folder.h"
#include "update/list_serial.h"

namespace qz {
namespace {

// 64 characters is the length of a SHA-256 digest in hex, and 'd' is itself a hex digit, so the
// value has the form of a real digest.
const std::string DIGEST(64, 'd');

// An unsigned list, built anew on each call, so a test can alter its copy or have it signed
// without touching another's.
Manifest game_list() {
  return {"2", {{"Vantorra.exe", 5, DIGEST}, {"data/a.bin", 1, DIGEST}}, {}};
}

// The list as a launcher reads it from the JSON the publisher wrote.
Manifest as_read(const std::string& json) {
  // A parse failure is recorded and an empty list returned, because an ASSERT cannot be used in a
  // function that returns a value. The test then goes on with that empty list.
  auto list = parse_manifest(json);
  EXPECT_TRUE(list.has_value()) << list.error().text;
  return list.has_value() ? *list : Manifest{};
}

class ListTrustTest : public ::testing::Test {
 protected:
  // Keys come as a Result so that a test can also pass the error of unreadable keys. The time is
  // fixed at 0, so expiry needs calls of its own to accept_game_list.
  Result<void> accept(const Manifest& list, const Result<std::vector<ListKey>>& keys,
                      std::uint64_t floor = 0) {
    if (!keys.has_value()) return accept_game_list(folder_.path(), list, keys.error(), files_, 0);
    return accept_game_list(folder_.path(), list, ListTrust{*keys, floor}, files_, 0);
  }
  std::optional<std::uint64_t> stored() { return load_list_serial(folder_.path(), files_); }

  // GoogleTest builds a new fixture for each test, so every test starts with its own folder and
  // its own key, and no serial carries over from another test.
  TestFolder folder_;
  platform::FaultyFileSystem files_;
  ListKey key_ = make_ed25519_key();
  Result<std::vector<ListKey>> keys_ = std::vector<ListKey>{key_};
};

TEST_F(ListTrustTest, WithoutKeysEveryListIsTakenAndNothingIsKept) {
  EXPECT_TRUE(accept(game_list(), std::vector<ListKey>{}).has_value());
  Manifest odd = game_list();
  // Two entries that are not signatures at all. The list is still taken, which shows that without
  // keys the signatures are not even read.
  odd.signatures = {"7", "[]"};
  EXPECT_TRUE(accept(odd, std::vector<ListKey>{}).has_value());
  // No recorded call means the kept file was not even opened, which is more than its absence at
  // the end could show.
  EXPECT_TRUE(files_.calls.empty());
  EXPECT_FALSE(folder_.exists(LIST_SERIAL_FILE));
}

TEST_F(ListTrustTest, RefusesEveryListThatTheKeysDidNotSignAsRead) {
  const ListKey other = make_ed25519_key();
  // The list is signed first and changed afterwards, so its signature still belongs to the old
  // digest of the second file.
  Manifest altered = as_read(signed_list_json(key_, ListKind::Game, game_list(), 4));
  altered.files[1].sha256 = std::string(64, 'e');  // a mirror's own file with its own digest
  Manifest other_kind = as_read(signed_list_json(key_, ListKind::Hd, game_list(), 4));
  Manifest serial_changed = as_read(signed_list_json(key_, ListKind::Game, game_list(), 4));
  // The signature now claims serial 5 while its value was made for 4. The replaced text, quotes
  // and colon included, is 10 characters long.
  serial_changed.signatures[0].replace(serial_changed.signatures[0].find("\"serial\":4"), 10,
                                       "\"serial\":5");
  const std::string mismatch = "the list's signature does not match the list";
  // Altered content, another kind and a changed serial share one reason, since all three show up
  // only as a digest that does not match. A foreign key is noticed earlier, by its id.
  const std::pair<Manifest, std::string> cases[] = {
      {game_list(), "the list is not signed"},
      {as_read(signed_list_json(other, ListKind::Game, game_list(), 4)),
       "the list is not signed by a key this launcher trusts"},
      {altered, mismatch},
      {other_kind, mismatch},
      {serial_changed, mismatch},
  };
  for (const auto& [list, reason] : cases) {
    const auto accepted = accept(list, keys_);
    ASSERT_FALSE(accepted.has_value()) << reason;
    EXPECT_EQ(accepted.error().text, reason);
  }
  // This list is unsigned too, yet the reason given is that of the keys: the trust is checked
  // before the list.
  const auto unreadable_keys = accept(game_list(), Error{"the launcher's list keys do not read"});
  ASSERT_FALSE(unreadable_keys.has_value());
  EXPECT_EQ(unreadable_keys.error().text, "the launcher's list keys do not read");
  EXPECT_FALSE(folder_.exists(LIST_SERIAL_FILE));
}

TEST_F(ListTrustTest, TakesAListOfAnyOfTheKeysAndKeepsItsSerial) {
  // The list is signed with the second key of the set, which is also of another type, so the
  // lookup has to go by id and not take the first key.
  const ListKey rotated = make_p256_key();
  const std::vector<ListKey> both{key_, rotated};
  ASSERT_TRUE(
      accept(as_read(signed_list_json(rotated, ListKind::Game, game_list(), 9)), both).has_value());
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "9");
  const std::string path = folder_.path(LIST_SERIAL_FILE), temporary = path + ".new";
  // The first open is the load, which finds no file. The rest is the save, and its order is the
  // point: the temporary file is flushed before the rename, so the final name never stands for
  // text that was not flushed.
  const std::vector<std::string> replaced_whole{"open_read " + path, "open_write " + temporary,
                                                "write " + temporary, "sync " + temporary,
                                                "rename " + temporary + " -> " + path};
  EXPECT_EQ(files_.calls, replaced_whole);
}

// The HD list is taken only with the serial of the game list taken in the same run: an HD list of
// another publish, older or newer, does not pass with it.
TEST_F(ListTrustTest, TakesAnHdListOnlyUnderTheSerialOfTheGameListTaken) {
  const Manifest hd{"HD 1", {{"hd/a.pak", 1, DIGEST}}, {}};
  const Manifest game = as_read(signed_list_json(key_, ListKind::Game, game_list(), 7));
  const ListTrust trust{{key_}, 0};
  EXPECT_TRUE(accept_hd_list(as_read(signed_list_json(key_, ListKind::Hd, hd, 7)), game, trust, 0)
                  .has_value());
  // One below and one above 7: the HD serial must be equal, so a newer HD list is refused just as
  // an older one is.
  for (const std::uint64_t other : {6u, 8u}) {
    const auto refused =
        accept_hd_list(as_read(signed_list_json(key_, ListKind::Hd, hd, other)), game, trust, 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "the list's serial " + std::to_string(other) +
                                        " is not the serial of the game list this launcher "
                                        "took (7)");
  }
  // The same HD content under the right serial, but signed as a game list. The kind is part of the
  // signed digest, so it does not pass.
  const auto game_as_hd =
      accept_hd_list(as_read(signed_list_json(key_, ListKind::Game, hd, 7)), game, trust, 0);
  ASSERT_FALSE(game_as_hd.has_value());
  EXPECT_EQ(game_as_hd.error().text, "the list's signature does not match the list");
  // Neither list has a signature here. An empty trust returns before any serial is read from them.
  EXPECT_TRUE(accept_hd_list(hd, game_list(), ListTrust{}, 0).has_value());
  EXPECT_TRUE(files_.calls.empty());
}

TEST_F(ListTrustTest, RefusesASerialLowerThanTheStoredOne) {
  const auto signed_at = [&](std::uint64_t serial) {
    return as_read(signed_list_json(key_, ListKind::Game, game_list(), serial));
  };
  struct Case {
    const char* stored;  // nullptr: no file
    std::uint64_t serial;
    const char* refusal;  // nullptr: taken
    const char* after;    // nullptr: no file
  };
  // A file that does not read counts as no file, so the list is taken and the file replaced. The
  // empty file with serial 0 shows that the first serial is written even when it is 0. With 5
  // stored, 4 is refused, 5 leaves the file alone and 6 replaces it.
  const Case cases[] = {
      {nullptr, 3, nullptr, "3"},
      {"not a number", 3, nullptr, "3"},
      {"", 0, nullptr, "0"},
      {"5", 4, "the list's serial 4 is older than the serial 5 this launcher has accepted", "5"},
      {"5", 5, nullptr, "5"},
      {"5", 6, nullptr, "6"},
  };
  for (const Case& c : cases) {
    // Clears what the round before left, so that a case without a stored text really starts with
    // no file. The failure is ignored because in the first round there is nothing to remove.
    ignore_failure(platform::remove_file(folder_.path(LIST_SERIAL_FILE)));
    if (c.stored) folder_.put(LIST_SERIAL_FILE, c.stored);
    const auto accepted = accept(signed_at(c.serial), keys_);
    if (c.refusal) {
      ASSERT_FALSE(accepted.has_value());
      EXPECT_EQ(accepted.error().text, c.refusal);
    } else {
      EXPECT_TRUE(accepted.has_value()) << accepted.error().text;
    }
    // Checked after refusals too: the refused serial 4 must leave the stored "5" in place.
    EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), c.after) << c.serial;
  }
}

// A floor built in counts on a first start, and below a stored serial it changes nothing.
TEST_F(ListTrustTest, RefusesASerialBelowTheBuiltInFloor) {
  const auto signed_at = [&](std::uint64_t serial) {
    return as_read(signed_list_json(key_, ListKind::Game, game_list(), serial));
  };
  // Nothing is stored yet, so only the floor of 10 can refuse serial 9, and the refusal must not
  // create the file.
  const auto refused = accept(signed_at(9), keys_, 10);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text,
            "the list's serial 9 is below the serial 10 that this launcher was built to take at "
            "least");
  EXPECT_FALSE(folder_.exists(LIST_SERIAL_FILE));
  // The floor itself is taken, as the comparison is strict. This also stores 10, which the next
  // step builds on.
  EXPECT_TRUE(accept(signed_at(10), keys_, 10).has_value());
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "10");
  // With a floor of 3 and 10 stored, the stored serial is the stricter bound, and 12 passes both.
  EXPECT_TRUE(accept(signed_at(12), keys_, 3).has_value());
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "12");
}

TEST_F(ListTrustTest, KeepingTheSerialMayFailWithoutRefusingTheList) {
  // The flush comes after the temporary file is written and before the rename. A failure there
  // means that no serial is kept, and the last check shows that the temporary file is gone as
  // well.
  files_.fail(platform::FaultyFileSystem::Op::Sync, "", Error{"flush failed"});
  EXPECT_TRUE(
      accept(as_read(signed_list_json(key_, ListKind::Game, game_list(), 2)), keys_).has_value());
  EXPECT_FALSE(folder_.exists(LIST_SERIAL_FILE));
  EXPECT_FALSE(folder_.exists(std::string(LIST_SERIAL_FILE) + ".new"));
}

// A list that expires is taken until its time and refused from then on, with the signed expiry
// covered by the signature like the serial.
TEST_F(ListTrustTest, RefusesAnExpiredListAndAnExpiryChangedWithoutTheKey) {
  const std::uint64_t expires = 1'800'000'000;  // 2027-01-15 08:00 UTC
  Manifest list = game_list();
  // The signature is put together by hand to give it an expiry. The same value goes into the
  // digest and into the signature's own field, and the two must agree for the list to verify.
  const ListSignature signature{
      key_.id, 5, *sign_list_digest(key_, signed_list_digest(ListKind::Game, list, 5, expires)),
      expires};
  list.signatures = {signature_json(signature)};
  const ListTrust trust{{key_}, 0};
  // One second before the expiry the list is still taken, and its serial 5 is now stored. The
  // later calls use the same serial, so the serial check is not what refuses them.
  EXPECT_TRUE(accept_game_list(folder_.path(), list, trust, files_, expires - 1).has_value());
  // The expiry second itself and one day after it: the bound is inclusive, and the list stays
  // refused.
  for (const std::uint64_t now : {expires, expires + 86'400}) {
    const auto refused = accept_game_list(folder_.path(), list, trust, files_, now);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "the list expired on 2027-01-15 08:00 UTC");
  }
  Manifest extended = list;
  // Both numbers have 10 digits, so the JSON stays well formed. By the changed expiry the list
  // would still be valid at `expires + 1`, so only the signature can refuse it.
  extended.signatures[0].replace(extended.signatures[0].find("1800000000"), 10, "1900000000");
  const auto forged = accept_game_list(folder_.path(), extended, trust, files_, expires + 1);
  ASSERT_FALSE(forged.has_value());
  EXPECT_EQ(forged.error().text, "the list's signature does not match the list");
}

// A launcher built with root keys: the list keys are those of the statement the list carries.
class TwoTierTrustTest : public ::testing::Test {
 protected:
  // The root is a pointer that defaults to null because a default argument cannot name the member
  // root_. Null means root_, and another key stands for a spare or an unknown root.
  KeyStatement statement(std::uint64_t epoch, std::vector<ListKey> keys,
                         std::optional<std::uint64_t> expires = std::nullopt,
                         const ListKey* root = nullptr) {
    return *sign_key_statement(root ? *root : root_, epoch, expires, std::move(keys));
  }
  // Without `epoch` the list is signed under the statement's own epoch. Tests give another one to
  // build a list whose signature and statement belong to different epochs.
  Manifest stated(const ListKey& key, std::uint64_t serial, const KeyStatement& statement,
                  std::optional<std::uint64_t> epoch = std::nullopt) {
    return as_read(stated_list_json(key, ListKind::Game, game_list(), serial, statement, epoch));
  }
  Result<void> accept(const Manifest& list, std::uint64_t now = NOW) {
    return accept_game_list(folder_.path(), list, trust_, files_, now);
  }

  // The same instant as 2027-01-15 08:00 UTC, so a statement that expires at NOW has just expired
  // and one that expires at NOW + 1 is still good.
  static constexpr std::uint64_t NOW = 1'800'000'000;
  TestFolder folder_;
  platform::FaultyFileSystem files_;
  ListKey root_ = make_ed25519_key();
  ListKey spare_root_ = make_p256_key();
  ListKey leaked_ = make_ed25519_key();
  ListKey fresh_ = make_p256_key();
  // It must stay below the two roots: members are initialized in the order of their declaration,
  // and this one copies both keys. The first, empty set holds the list keys, which come from the
  // statements here.
  ListTrust trust_{{}, 0, {root_, spare_root_}};
};

TEST_F(TwoTierTrustTest, TakesAListOfAKeyTheStatementNamesAndKeepsEpochAndSerial) {
  // The statement names two keys and the list is signed by one of them. With nothing kept before,
  // epoch and serial are both written.
  EXPECT_TRUE(accept(stated(leaked_, 7, statement(1, {leaked_, fresh_}))).has_value());
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "1 7");
  // A second statement of the same epoch, signed by the other root and naming fewer keys, is just
  // as good. The epoch is unchanged, so serial 8 is compared with the 7 kept above.
  const KeyStatement by_spare = statement(1, {fresh_}, std::nullopt, &spare_root_);
  EXPECT_TRUE(accept(stated(fresh_, 8, by_spare)).has_value());
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "1 8");
}

// Each way a list can fail the second tier, with the kept position unchanged.
TEST_F(TwoTierTrustTest, RefusesEachBadStatementOrListWithItsReason) {
  // Epoch 3 and serial 60 would pass against this position, so each case below fails only for the
  // one thing it changes.
  folder_.put(LIST_SERIAL_FILE, "3 50");
  const ListKey stranger = make_ed25519_key();
  const KeyStatement current = statement(3, {fresh_});
  Manifest doubled = stated(fresh_, 60, current);
  // The same statement twice. Even two equal copies are refused, so there is no question of which
  // one counts.
  doubled.key_statements.push_back(doubled.key_statements[0]);
  Manifest forged = stated(fresh_, 60, current);
  // Epoch 4 would pass the epoch rule, being above the 3 kept, so the refusal has to come from the
  // statement's own signature.
  forged.key_statements[0].replace(forged.key_statements[0].find("\"epoch\":3"), 9, "\"epoch\":4");
  Manifest huge_serial = stated(fresh_, 60, current);
  // 2^53 + 1, one above the highest serial. The reason is about the range and not a mismatch, so
  // the number is refused while the signature is read, before any digest is compared.
  huge_serial.signatures[0].replace(huge_serial.signatures[0].find("\"serial\":60"), 11,
                                    "\"serial\":9007199254740993");
  // The order of the checks shows in the reasons. The list signed under epoch 2 beside a statement
  // of epoch 3 passes every statement check and fails only at the digest, and serial 49 fails only
  // at the comparison with 50.
  const std::pair<Manifest, std::string> cases[] = {
      {as_read(signed_list_json(fresh_, ListKind::Game, game_list(), 60)), NO_KEY_STATEMENT},
      {doubled, KEY_STATEMENT_TWICE},
      {forged, KEY_STATEMENT_MISMATCH},
      {huge_serial, "the list's signature has no serial from 0 to 2^53"},
      {stated(fresh_, 60, statement(3, {fresh_}, std::nullopt, &stranger)), NOT_A_TRUSTED_ROOT_KEY},
      {stated(fresh_, 60, statement(2, {fresh_})),
       "the list's key statement is of epoch 2, older than the epoch 3 this launcher has "
       "accepted"},
      {stated(fresh_, 60, statement(3, {fresh_}, NOW)),
       std::string(KEY_STATEMENT_EXPIRED) + "2027-01-15 08:00 UTC"},
      {stated(leaked_, 60, current), NOT_A_STATED_LIST_KEY},
      {stated(fresh_, 60, current, 2), "the list's signature does not match the list"},
      {stated(fresh_, 49, current),
       "the list's serial 49 is older than the serial 50 this launcher has accepted"},
  };
  for (const auto& [list, reason] : cases) {
    const auto accepted = accept(list);
    ASSERT_FALSE(accepted.has_value()) << reason;
    EXPECT_EQ(accepted.error().text, reason);
    EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "3 50") << reason;
  }
  // The counterpart of the expired case: the same list with a statement valid for one second more
  // is taken, so the expiry alone made the difference.
  EXPECT_TRUE(accept(stated(fresh_, 60, statement(3, {fresh_}, NOW + 1))).has_value());
}

// The case two tiers are for: a leaked key pushed the serial to the top; the next epoch drops it,
// its serials start afresh, and nothing the leaked key signs is taken again.
TEST_F(TwoTierTrustTest, ANewEpochDropsALeakedKeyAndStartsTheSerialsAfresh) {
  const KeyStatement first = statement(1, {leaked_, fresh_});
  // This keeps epoch 1 with the highest serial there is, 2^53. No later list of that epoch can be
  // higher.
  ASSERT_TRUE(accept(stated(leaked_, MAX_LIST_SERIAL, first)).has_value());
  // The key is named and the signature is good, but 100 is below the serial kept for epoch 1, so
  // honest lists are shut out until the epoch changes.
  EXPECT_FALSE(accept(stated(fresh_, 100, first)).has_value());

  const KeyStatement second = statement(2, {fresh_});
  // 100 is far below 2^53, but the epochs differ, so the two are not compared and the position
  // becomes "2 100".
  ASSERT_TRUE(accept(stated(fresh_, 100, second)).has_value());
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "2 100");
  // The old list fails by its epoch, and the leaked key under the new statement fails because that
  // statement does not name it. Neither refusal depends on the serial, which is the highest
  // possible in all three cases.
  const std::pair<Manifest, std::string> revoked[] = {
      {stated(leaked_, MAX_LIST_SERIAL, first),
       "the list's key statement is of epoch 1, older than the epoch 2 this launcher has "
       "accepted"},
      {stated(leaked_, MAX_LIST_SERIAL, second), NOT_A_STATED_LIST_KEY},
      // The old epoch's list of a key still named does not pass for one of the new epoch.
      {stated(fresh_, MAX_LIST_SERIAL, second, 1), "the list's signature does not match the list"},
  };
  for (const auto& [list, reason] : revoked) {
    const auto refused = accept(list);
    ASSERT_FALSE(refused.has_value()) << reason;
    EXPECT_EQ(refused.error().text, reason);
  }
  // Within the new epoch the serials count again: 101 follows 100.
  EXPECT_TRUE(accept(stated(fresh_, 101, second)).has_value());
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "2 101");
}

// The move from one tier: a list of epoch 0 is signed as one of a single tier, and the launcher
// that replaced a single tier's goes on from the serial that one kept.
TEST_F(TwoTierTrustTest, EpochZeroListsAreSignedAsBeforeAndFollowTheSerialOfOneTier) {
  // A serial alone, as a launcher with list keys keeps it. It is read as epoch 0 and serial 40.
  folder_.put(LIST_SERIAL_FILE, "40");
  const std::string zero = key_statement_json(statement(0, {fresh_}));
  const auto moved = [&](std::uint64_t serial) {
    // The list is signed without any epoch and the statement is attached afterwards. It can verify
    // only if epoch 0 gives the same digest as no epoch, which is what lets one signature serve
    // both tiers.
    Manifest list = as_read(signed_list_json(fresh_, ListKind::Game, game_list(), serial));
    list.key_statements = {zero};
    return list;
  };
  // Both sides are of epoch 0, so the serial kept by the single tier still counts and 39 is
  // refused.
  const auto older = accept(moved(39));
  ASSERT_FALSE(older.has_value());
  EXPECT_EQ(older.error().text,
            "the list's serial 39 is older than the serial 40 this launcher has accepted");
  EXPECT_TRUE(accept(moved(41)).has_value());
  // The first higher serial also changes the file to the form with an epoch.
  EXPECT_EQ(folder_.get(LIST_SERIAL_FILE), "0 41");
}

// Each launcher takes only the lists of its own tier; one without keys takes every list.
TEST_F(TwoTierTrustTest, EachTierRefusesTheOthersLists) {
  const ListKey list_key = make_ed25519_key();
  const Manifest with_statement = stated(list_key, 5, statement(0, {list_key}));
  // The list key is trusted here and did sign the list, so the statement alone is the reason for
  // the refusal.
  const auto single =
      accept_game_list(folder_.path(), with_statement, ListTrust{{list_key}, 0}, files_, NOW);
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error().text, KEY_STATEMENT_NOT_TAKEN);
  // The same list passes without keys, because that case returns before the statement is looked
  // at.
  EXPECT_TRUE(
      accept_game_list(folder_.path(), with_statement, ListTrust{}, files_, NOW).has_value());
  const auto built_both =
      accept_game_list(folder_.path(), with_statement, Error{BOTH_TIERS_BUILT_IN}, files_, NOW);
  ASSERT_FALSE(built_both.has_value());
  EXPECT_EQ(built_both.error().text, BOTH_TIERS_BUILT_IN);
  // Two lists were refused and one was taken without keys, and none of these paths keeps a serial.
  EXPECT_FALSE(folder_.exists(LIST_SERIAL_FILE));
}

TEST_F(TwoTierTrustTest, TakesAnHdListOnlyUnderTheEpochAndSerialOfTheGameListTaken) {
  const Manifest hd{"HD 1", {{"hd/a.pak", 1, DIGEST}}, {}};
  // Both statements name the same key, so the epoch is the only thing that tells their lists
  // apart.
  const KeyStatement first = statement(1, {fresh_}), second = statement(2, {fresh_});
  // This list is not put through accept first: accept_hd_list reads the epoch and the serial from
  // the list it is given, not from the kept file.
  const Manifest game = stated(fresh_, 7, second);
  const auto hd_list = [&](std::uint64_t serial, const KeyStatement& statement) {
    return as_read(stated_list_json(fresh_, ListKind::Hd, hd, serial, statement));
  };
  EXPECT_TRUE(accept_hd_list(hd_list(7, second), game, trust_, NOW).has_value());
  // The first case has the right serial 7 and fails on the epoch alone, and the second has the
  // right epoch and fails on the serial. The third is signed by a good key but carries no
  // statement.
  const std::pair<Manifest, std::string> cases[] = {
      {hd_list(7, first),
       "the list's key statement is of epoch 1, not the epoch of the game list this launcher "
       "took (2)"},
      {hd_list(8, second),
       "the list's serial 8 is not the serial of the game list this launcher took (7)"},
      {as_read(signed_list_json(fresh_, ListKind::Hd, hd, 7)), NO_KEY_STATEMENT},
  };
  for (const auto& [list, reason] : cases) {
    const auto refused = accept_hd_list(list, game, trust_, NOW);
    ASSERT_FALSE(refused.has_value()) << reason;
    EXPECT_EQ(refused.error().text, reason);
  }
  // The HD list that passed above, now with its key trusted directly: a launcher with list keys
  // refuses it for the statement it carries.
  const auto single = accept_hd_list(hd_list(7, second), game, ListTrust{{fresh_}, 0}, NOW);
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error().text, KEY_STATEMENT_NOT_TAKEN);
}

TEST(ListPosition, ReadsAnEpochAndASerialOrASerialAloneAsEpochZero) {
  TestFolder folder;
  platform::Disk disk;
  // The bound of 2^53 holds for each number on its own, so one more on either side spoils the
  // whole position. The parts must be separated by exactly one space: " 42" has an empty epoch, "3
  // " an empty serial, and "3  42" a serial that starts with a space. A line break at the end is
  // refused too.
  const std::pair<const char*, std::optional<ListPosition>> cases[] = {
      {"42", ListPosition{0, 42}},
      {"3 42", ListPosition{3, 42}},
      {"9007199254740992 9007199254740992", ListPosition{MAX_EPOCH, MAX_LIST_SERIAL}},
      {"9007199254740993 1", std::nullopt},
      {"1 9007199254740993", std::nullopt},
      {"3  42", std::nullopt},
      {"3 42\n", std::nullopt},
      {" 42", std::nullopt},
      {"3 ", std::nullopt},
      {"-3 42", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, position] : cases) {
    folder.put(LIST_SERIAL_FILE, text);
    EXPECT_EQ(load_list_position(folder.path(), disk), position) << text;
  }
  // The exact text is compared, since the loader accepts no other separator and no line break.
  ASSERT_TRUE(save_list_position(folder.path(), {4, 77}, disk).has_value());
  EXPECT_EQ(folder.get(LIST_SERIAL_FILE), "4 77");
  // A launcher of one tier reads the position as no serial: its floor then holds.
  EXPECT_EQ(load_list_serial(folder.path(), disk), std::nullopt);
}

TEST(ListSerial, ReadsOnlyPlainDecimalDigitsUpTo2Pow53) {
  TestFolder folder;
  platform::Disk disk;
  // Signs, a hex prefix and a line break are all refused, as only digits may stand in the text.
  // The last number is only 1, but it is longer than 16 characters and is refused for its length
  // before it is parsed.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"42", 42},
      {"9007199254740992", 9007199254740992u},
      {"9007199254740993", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"12\n", std::nullopt},
      {"0x10", std::nullopt},
      {"000000000000000000000000000000001", std::nullopt},
  };
  for (const auto& [text, serial] : cases) {
    folder.put(LIST_SERIAL_FILE, text);
    EXPECT_EQ(load_list_serial(folder.path(), disk), serial) << text;
  }
  // A saved serial must come back through the strict loader, so the saver may add nothing to the
  // digits.
  ASSERT_TRUE(save_list_serial(folder.path(), 77, disk).has_value());
  EXPECT_EQ(load_list_serial(folder.path(), disk), 77u);
}

}  // namespace
}  // namespace qz
