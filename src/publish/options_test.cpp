/*
 * Runs parse_options on whole argument lists; the tests create none of the folders or keys they
 * name. The first test compares the fields of accepted lines, the second walks a table of refused
 * lines and compares the full error text, so a change of wording in the parser has to be made here
 * too.
 */
#include "publish/options.h"

#include <gtest/gtest.h>

namespace qz::publish {
namespace {

TEST(ParseOptions, TakesEveryOptionInAnyOrder) {
  // The game folder stands between two options and --hd-version comes before --version, so the
  // parser may rely on neither position nor order.
  auto options = parse_options({"--keep", "5", "game", "--hd", "hdf", "--area", "/srv/area",
                                "--hd-version", "HD 2", "--version", "1.2"});
  ASSERT_TRUE(options.has_value()) << options.error().text;
  EXPECT_EQ(options->area, "/srv/area");
  EXPECT_EQ(options->version, "1.2");
  EXPECT_EQ(options->game_folder, "game");
  EXPECT_EQ(options->hd_folder, "hdf");
  EXPECT_EQ(options->hd_version, "HD 2");
  EXPECT_EQ(options->keep, 5u);
  auto plain = parse_options({"--area", "a", "--version", "1", "g"});
  ASSERT_TRUE(plain.has_value());
  // The value of KEEP_RELEASES written out, so that a changed default fails here.
  EXPECT_EQ(plain->keep, 3u);
  EXPECT_FALSE(plain->hd_folder.has_value());
  // 60 letters, two bytes for the accented one, a space and a digit: exactly the 64 bytes allowed,
  // though only 63 characters.
  auto longest =
      parse_options({"--area", "a", "--version", std::string(60, 'v') + "\xC3\xA9 2", "g"});
  EXPECT_TRUE(longest.has_value());
  // --help needs nothing else and stops the reading.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--area", "a", "--help", "--bogus"}}) {
    // In the second line --bogus comes after --help and must not be reported as unknown; the
    // missing version and game folder are no faults either.
    auto help = parse_options(arguments);
    ASSERT_TRUE(help.has_value());
    EXPECT_TRUE(help->help);
  }
  EXPECT_FALSE(plain->signing.has_value());

  // The "-" after --pass-file begins like an option but has to be taken as its value.
  auto signing = parse_options({"--area", "a", "--version", "1", "--sign-key", "pkcs11:id=%01",
                                "--pkcs11-module", "m.so", "--pass-file", "-", "g"});
  ASSERT_TRUE(signing.has_value()) << signing.error().text;
  ASSERT_TRUE(signing->signing.has_value());
  EXPECT_EQ(signing->signing->key, "pkcs11:id=%01");
  EXPECT_EQ(signing->signing->pkcs11_module, "m.so");
  EXPECT_EQ(signing->signing->pass_file, "-");
  EXPECT_FALSE(signing->check);

  // A check needs nothing but the key.
  auto check = parse_options({"--check", "--sign-key", "k.pem"});
  ASSERT_TRUE(check.has_value()) << check.error().text;
  EXPECT_TRUE(check->check);
  EXPECT_EQ(check->signing->key, "k.pem");
  // A pass file that is not given stays absent rather than becoming an empty text.
  EXPECT_FALSE(check->signing->pass_file.has_value());
}

TEST(ParseOptions, RefusesWhatIsMissingOrWrong) {
  // The row that ends in --version lacks a game folder too, and expects the missing value to be
  // the fault reported.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--version", "1", "g"}, "--area is missing"},
      {{"--area", "a", "g"}, "--version is missing"},
      {{"--area", "a", "--version", "1"}, "the game folder is missing"},
      {{"--area", "a", "--version", "1", "g", "h"}, "one game folder only, not also \"h\""},
      {{"--area", "a", "--version", "1", "g", "--hd", "h"}, "--hd and --hd-version go together"},
      {{"--area", "a", "--version", "1", "g", "--keep", "0"},
       "--keep takes a whole number of releases, at least 1, not \"0\""},
      {{"--area", "a", "--version", "1", "g", "--keep", "2x"},
       "--keep takes a whole number of releases, at least 1, not \"2x\""},
      {{"--area", "a", "--area", "b", "--version", "1", "g"}, "--area is given twice"},
      {{"--area", "a", "--version"}, "--version needs a value"},
      {{"--area", "a", "--version", "1", "--force", "g"}, "unknown option --force"},
      {{"--area", "", "--version", "1", "g"}, "a folder is given as an empty text"},
      // A version is one line of printable text of 1 to 64 bytes.
      {{"--area", "a", "--version", "", "g"},
       "--version takes 1 to 64 bytes of printable UTF-8 text on one line, not \"\""},
      {{"--area", "a", "--version", "1\n2", "g"},
       "--version takes 1 to 64 bytes of printable UTF-8 text on one line, not \"1\\n2\""},
      {{"--area", "a", "--version", "1\x1b[2J", "g"},
       "--version takes 1 to 64 bytes of printable UTF-8 text on one line, not "
       "\"1\\u{1b}[2J\""},
      {{"--area", "a", "--version", std::string(65, '9'), "g"},
       "--version takes 1 to 64 bytes of printable UTF-8 text on one line, not \"" +
           std::string(65, '9') + "\""},
      {{"--area", "a", "--version", "1\xFF", "g"},
       "--version takes 1 to 64 bytes of printable UTF-8 text on one line, not \"1\xEF\xBF\xBD\""},
      {{"--area", "a", "--version", "1", "g", "--hd", "h", "--hd-version", "a\xE2\x80\xA8"},
       "--hd-version takes 1 to 64 bytes of printable UTF-8 text on one line, not "
       "\"a\\u{2028}\""},
      {{"--check"}, "--check checks the key given with --sign-key"},
      {{"--area", "a", "--version", "1", "g", "--pass-file", "p"},
       "--pass-file goes with --sign-key"},
      {{"--area", "a", "--version", "1", "g", "--pkcs11-module", "m"},
       "--pkcs11-module goes with --sign-key"},
  };
  for (const auto& c : cases) {
    auto options = parse_options(c.arguments);
    ASSERT_FALSE(options.has_value()) << c.error;
    EXPECT_EQ(options.error().text, c.error);
  }
}

}  // namespace
}  // namespace qz::publish
