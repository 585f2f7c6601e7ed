// Starts a program with changes to its environment and ends with the program's exit code.
// The end-to-end tests start the Windows build through it under Wine, which would otherwise set
// LOCALAPPDATA, APPDATA, USERPROFILE and PATH from its own profile whatever the test asked for.
//
// Usage: run_with_env.exe [NAME=VALUE | -NAME]... -- PROGRAM [ARGUMENT]...
//   NAME=VALUE sets a variable, -NAME removes it (names compared without regard to ASCII case).
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "platform/env.h"
#include "platform/process.h"

int main() {
  using namespace qz::platform;
  const auto args = command_line_arguments();
  const auto separator = std::find(args.begin(), args.end(), "--");
  if (separator == args.end() || separator + 1 == args.end()) {
    std::fputs("usage: run_with_env.exe [NAME=VALUE | -NAME]... -- PROGRAM [ARGUMENT]...\n",
               stderr);
    return 2;
  }
  Environment env = environment();
  for (auto change = args.begin(); change != separator; ++change) {
    if (change->rfind('-', 0) == 0) {
      const std::string name = change->substr(1);
      std::erase_if(env, [&](const auto& entry) {
        return qz::equals_ignoring_ascii_case(entry.first, name);
      });
    } else if (const auto eq = change->find('='); eq != std::string::npos) {
      set_variable(env, change->substr(0, eq), change->substr(eq + 1));
    }
  }
  ProgramStart start{*(separator + 1), {separator + 2, args.end()}, "", env};
  auto child = start_program(start);
  if (!child.has_value()) {
    std::fprintf(stderr, "run_with_env: can't start %s: %s\n", start.program.c_str(),
                 child.error().text.c_str());
    return 2;
  }
  auto code = (*child)->wait();
  return code.has_value() ? static_cast<int>(*code) : 2;
}
