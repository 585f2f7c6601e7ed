#include "publish/release_options.h"

#include <gtest/gtest.h>

namespace qz::publish {
namespace {

TEST(ParseReleaseCommand, TakesListAndServe) {
  auto list = parse_release_command({"--list", "--area", "/srv/area"});
  ASSERT_TRUE(list.has_value() && list->has_value());
  EXPECT_EQ((*list)->area, "/srv/area");
  EXPECT_FALSE((*list)->serve.has_value());
  auto serve = parse_release_command({"--area", "a", "--serve", "12"});
  ASSERT_TRUE(serve.has_value() && serve->has_value());
  EXPECT_EQ((*serve)->serve, 12u);
  // A publish's arguments are not a release command.
  EXPECT_FALSE(parse_release_command({"--area", "a", "--version", "1", "game"}).has_value());
}

TEST(ParseReleaseCommand, RefusesWhatIsMissingOrWrong) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--list"}, "--area is missing"},
      {{"--list", "--area", ""}, "--area is missing"},
      {{"--list", "--serve", "2", "--area", "a"}, "--list and --serve go alone"},
      {{"--list", "--list", "--area", "a"}, "--list is given twice"},
      {{"--area", "a", "--serve", "0"}, "--serve takes a release number, at least 1, not \"0\""},
      {{"--area", "a", "--serve", "2x"}, "--serve takes a release number, at least 1, not \"2x\""},
      {{"--area", "a", "--serve"}, "--serve needs a value"},
      {{"--area", "a", "--serve", "1", "--serve", "2"}, "--serve is given twice"},
      {{"--area", "a", "--list", "--version", "1"},
       "--list and --serve take only --area, not --version"},
      {{"--area", "a", "--list", "game"}, "--list and --serve take only --area, not game"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_release_command(c.arguments);
    ASSERT_TRUE(parsed.has_value()) << c.error;
    ASSERT_FALSE(parsed->has_value()) << c.error;
    EXPECT_EQ(parsed->error().text, c.error);
  }
}

}  // namespace
}  // namespace qz::publish
