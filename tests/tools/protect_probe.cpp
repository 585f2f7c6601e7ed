// Test program: protects a text for the current user, unprotects the result, and prints what
// came of each step, or the failure's text:
//
//   protect_probe TEXT
//
// Output: "protected\n" or "protect failed: " + text + "\n"; then "unprotected: " + TEXT + "\n" or
// "unprotect failed: " + text + "\n" (a failed protection is followed by an unprotection of TEXT
// itself). Exit code 0 whatever came of them.
#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/protect.h"

int main() {
  using namespace qz::platform;
  const auto args = command_line_arguments();
  if (args.size() != 1) {
    write_stdout("usage: protect_probe TEXT\n");
    return 2;
  }
  std::string blob = args[0];
  if (auto protected_bytes = protect_bytes(args[0]); protected_bytes.has_value()) {
    blob = *protected_bytes;
    write_stdout("protected\n");
  } else {
    write_stdout("protect failed: " + protected_bytes.error().text + "\n");
  }
  if (auto plain = unprotect_bytes(blob); plain.has_value()) {
    write_stdout("unprotected: " + *plain + "\n");
  } else {
    write_stdout("unprotect failed: " + plain.error().text + "\n");
  }
  return 0;
}
