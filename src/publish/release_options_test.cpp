/*
 * Checks parse_release_command from both sides: one test reads back the fields that good command
 * lines fill, the other runs a table of bad ones and compares the whole error text. The messages
 * are thus held word for word, and a change to one needs its row changed as well.
 */
#include "publish/release_options.h"

#include <gtest/gtest.h>

namespace qz::publish {
namespace {

// Each command line is checked at both layers, the optional and the Result in it, before its
// fields are read; ASSERT ends the test there, since reading an empty one is undefined.
TEST(ParseReleaseCommand, TakesListAndServe) {
  auto list = parse_release_command({"--list", "--area", "/srv/area"});
  ASSERT_TRUE(list.has_value() && list->has_value());
  EXPECT_EQ((*list)->area, "/srv/area");
  EXPECT_FALSE((*list)->serve.has_value());
  auto serve = parse_release_command({"--area", "a", "--serve", "12"});
  ASSERT_TRUE(serve.has_value() && serve->has_value());
  // Compares the optional itself with the number, so a serve that was not set fails the check and
  // is not dereferenced.
  EXPECT_EQ((*serve)->serve, 12u);
  EXPECT_FALSE((*serve)->signing.has_value());
  // The area comes last here, which shows that order doesn't matter, and "-" is taken as a value
  // although it starts with a dash.
  auto signing = parse_release_command(
      {"--serve", "3", "--sign-key", "k.pem", "--pass-file", "-", "--area", "a"});
  ASSERT_TRUE(signing.has_value() && signing->has_value());
  ASSERT_TRUE((*signing)->signing.has_value());
  EXPECT_EQ((*signing)->signing->key, "k.pem");
  EXPECT_EQ((*signing)->signing->pass_file, "-");
  auto resign = parse_release_command(
      {"--resign", "--area", "a", "--sign-key", "k.pem", "--valid-for", "36h"});
  ASSERT_TRUE(resign.has_value() && resign->has_value());
  EXPECT_TRUE((*resign)->resign);
  // 36h is 36 times 3600, or 129600 seconds.
  EXPECT_EQ((*resign)->valid_for, 36u * 3600);
  // No --keep was given, so the default must come through.
  EXPECT_EQ((*resign)->keep, KEEP_RELEASES);
  auto keeping = parse_release_command({"--serve", "2", "--area", "a", "--keep", "5"});
  ASSERT_TRUE(keeping.has_value() && keeping->has_value());
  EXPECT_EQ((*keeping)->keep, 5u);
  // A publish's arguments are not a release command.
  EXPECT_FALSE(parse_release_command({"--area", "a", "--version", "1", "game"}).has_value());
}

// Every row holds --list, --serve or --resign, so the outer optional must be filled and the
// refusal must sit in the Result. An empty --area counts as a missing one, and 3651d is one day
// above the longest validity.
TEST(ParseReleaseCommand, RefusesWhatIsMissingOrWrong) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--list"}, "--area is missing"},
      {{"--list", "--area", ""}, "--area is missing"},
      {{"--list", "--serve", "2", "--area", "a"}, "--list, --serve and --resign go alone"},
      {{"--list", "--list", "--area", "a"}, "--list is given twice"},
      {{"--area", "a", "--serve", "0"}, "--serve takes a release number, at least 1, not \"0\""},
      {{"--area", "a", "--serve", "2x"}, "--serve takes a release number, at least 1, not \"2x\""},
      {{"--area", "a", "--serve"}, "--serve needs a value"},
      {{"--area", "a", "--serve", "1", "--serve", "2"}, "--serve is given twice"},
      {{"--area", "a", "--list", "--version", "1"},
       "--list, --serve and --resign take only --area, --keep and the signing key's options, "
       "not --version"},
      {{"--area", "a", "--list", "game"},
       "--list, --serve and --resign take only --area, --keep and the signing key's options, "
       "not game"},
      {{"--area", "a", "--list", "--sign-key", "k.pem"},
       "--list takes no signing key and no --keep"},
      {{"--area", "a", "--list", "--keep", "2"}, "--list takes no signing key and no --keep"},
      {{"--area", "a", "--serve", "1", "--keep", "0"},
       "--keep takes a whole number of releases, at least 1, not \"0\""},
      {{"--area", "a", "--serve", "1", "--pass-file", "p"}, "--pass-file goes with --sign-key"},
      {{"--area", "a", "--resign"},
       "--resign signs the served release's lists again: give the key with --sign-key"},
      {{"--area", "a", "--resign", "--serve", "2", "--sign-key", "k"},
       "--list, --serve and --resign go alone"},
      {{"--area", "a", "--serve", "2", "--valid-for", "14d"}, "--valid-for goes with --sign-key"},
      {{"--area", "a", "--resign", "--sign-key", "k", "--valid-for", "2w"},
       "--valid-for takes whole days or hours, such as 14d or 36h, up to 3650d, not \"2w\""},
      {{"--area", "a", "--resign", "--sign-key", "k", "--valid-for", "3651d"},
       "--valid-for takes whole days or hours, such as 14d or 36h, up to 3650d, not \"3651d\""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_release_command(c.arguments);
    // The expected error is printed to tell which row failed; a failed ASSERT also ends the loop,
    // so later rows are not run.
    ASSERT_TRUE(parsed.has_value()) << c.error;
    ASSERT_FALSE(parsed->has_value()) << c.error;
    EXPECT_EQ(parsed->error().text, c.error);
  }
}

}  // namespace
}  // namespace qz::publish
