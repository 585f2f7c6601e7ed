// How a game run ended, as crash handling is told.
#pragma once
#include <cstdint>

namespace qz {

enum class OutcomeKind {
  BeforeLaunch,  // the check before the game starts
  Exited,        // the game ended and its exit code was read
  ExitUnknown,   // the game ended, but waiting for it or reading its exit code failed
};

struct GameOutcome {
  OutcomeKind kind = OutcomeKind::BeforeLaunch;
  std::uint32_t exit_code = 0;     // meaningful for Exited only
  std::uint64_t started_unix = 0;  // taken just before the game was started
};

// The exit code 0xC000013A: the game's console was closed or Ctrl+C pressed.
inline constexpr std::uint32_t STATUS_CONTROL_C_EXIT = 0xC000013A;

}  // namespace qz
