// How the launcher words a game's exit: the short description of an exit code, and the report
// it writes itself when the game ended badly without leaving one.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qz {

// "no exit code" when unknown; otherwise the code (decimal up to 0xFFFF, else "0x" + eight
// upper-case hex digits) followed by its name in parentheses when it has one, e.g.
// "0xC0000005 (access violation)".
std::string describe_exit(std::optional<std::uint32_t> exit_code);

// The seven lines of the launcher's own crash report.
std::string build_exit_report(std::optional<std::uint32_t> exit_code,
                              const std::string& game_version, std::uint64_t time_unix);

}  // namespace qz
