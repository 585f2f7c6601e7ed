/*
 * Words an exit code for people and builds a short report around it. describe_exit formats the
 * number and then looks for a name in a small table; build_exit_report puts that text on its exit
 * line.
 */
#include "crash/exit_report.h"

#include <cstdio>
#include <string_view>

namespace qz {
namespace {

struct ExitName {
  std::uint32_t code;
  std::string_view name;
};

// A code without a row is shown as its number alone.
constexpr ExitName EXIT_NAMES[] = {
    {101, "panic"},
    {0xC0000005, "access violation"},
    {0xC0000017, "out of memory"},
    {0xC000001D, "illegal instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "fail fast (abort)"},
    {0xE06D7363, "C++ exception"},
};

std::string numeric_text(std::uint32_t code) {
  // 65535 stays decimal, while 65536 becomes 0x00010000.
  if (code <= 0xFFFF) return std::to_string(code);
  // Room for "0x", eight digits and the terminating zero.
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return hex;
}

}  // namespace

std::string describe_exit(std::optional<std::uint32_t> exit_code) {
  if (!exit_code) return "no exit code";
  std::string text = numeric_text(*exit_code);
  for (const auto& [code, name] : EXIT_NAMES) {
    if (code == *exit_code) return text + " (" + std::string(name) + ")";
  }
  return text;
}

std::string build_exit_report(std::optional<std::uint32_t> exit_code,
                              const std::string& game_version, std::uint64_t time_unix) {
  // Labels are padded to 11 characters so that the values start in one column.
  return "Vantorra crash report\n"
         "kind:      exit\n"
         "time:      " +
         std::to_string(time_unix) +
         " unix\n"
         "game:      " +
         game_version +
         "\n"
         "exit:      " +
         describe_exit(exit_code) +
         "\n"
         "\n"
         "The game exited abnormally and wrote no crash report of its own.\n";
}

}  // namespace qz
