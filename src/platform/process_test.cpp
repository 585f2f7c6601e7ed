#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.h"
#include "platform/syserror.h"

namespace qz::platform {
namespace {

// An argument that only survives a start when the command line is quoted right.
const std::string TRICKY_ARGUMENT = "say \"hi\" to C:\\O'Brien\\ and J\xC3\xB6rg\\";

// The test binary started again as a child (see below) checks what reached it and ends at once
// with a code that says whether the arguments and the environment came through unchanged.
const bool child_checked = [] {
  const auto expected = get_env("QZ_TEST_CHILD_ARGUMENT");
  if (!expected) return false;
  const auto args = command_line_arguments();
  const bool args_ok = args == std::vector<std::string>{*expected, "", "last"};
  std::exit(args_ok ? 42 : 43);
}();

TEST(StartProgram, PassesArgumentsAndEnvironmentAndGivesTheExitCode) {
  auto self = own_executable_path();
  ASSERT_TRUE(self.has_value());
  Environment env = environment();
  set_variable(env, "QZ_TEST_CHILD_ARGUMENT", TRICKY_ARGUMENT);
  auto child = start_program({*self, {TRICKY_ARGUMENT, "", "last"}, "", env});
  ASSERT_TRUE(child.has_value()) << child.error().text;
  auto code = (*child)->wait();
  ASSERT_TRUE(code.has_value()) << code.error().text;
  EXPECT_EQ(*code, 42u);
}

TEST(StartProgram, AMissingProgramGivesTheSystemText) {
  auto child = start_program({"no-such-folder-qz/no-such-program.exe", {}, "", std::nullopt});
  ASSERT_FALSE(child.has_value());
  EXPECT_NE(child.error().text.find(" (os error "), std::string::npos) << child.error().text;
  EXPECT_FALSE(find_program("no-such-program-qz").has_value());
}

TEST(SetVariable, ReplacesOrAppends) {
  Environment env = {{"Path", "a"}, {"HOME", "h"}};
  set_variable(env, "HOME", "new");
  set_variable(env, "PATH", "b");
#ifdef _WIN32
  // Windows compares names without regard to case.
  EXPECT_EQ(env, (Environment{{"Path", "b"}, {"HOME", "new"}}));
#else
  EXPECT_EQ(env, (Environment{{"Path", "a"}, {"HOME", "new"}, {"PATH", "b"}}));
#endif
}

TEST(SystemErrorText, HasTheLaunchersForm) {
  const std::string text = system_error_text(2);
  const std::string suffix = " (os error 2)";
  ASSERT_GT(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  const char before = text[text.size() - suffix.size() - 1];
  EXPECT_TRUE(before != ' ' && before != '\n' && before != '\r') << text;  // trimmed
#ifdef _WIN32
  // A code without a message names the failure of FormatMessageW (317: no message for the code).
  EXPECT_EQ(system_error_text(0x2FFFFFFF),
            "OS Error 805306367 (FormatMessageW() returned error 317)");
#endif
}

}  // namespace
}  // namespace qz::platform
