// The launcher's own process and the programs it starts (PowerShell, the game).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/env.h"

namespace qz::platform {

// Makes Windows load the DLLs the launcher uses only from the system folder, never from the
// launcher's own folder (the player's Downloads folder on a first run) or the working folder.
// The first thing the launcher does; DLLs outside Windows' known-DLL list are delay-loaded, so
// that none is loaded before this. Nothing to do on POSIX.
void load_libraries_from_system_folder_only();

// Full path of the running launcher's own file (GetModuleFileNameW / /proc/self/exe).
Result<std::string> own_executable_path();

// The command-line arguments after the program name, as UTF-8 texts.
std::vector<std::string> command_line_arguments();

// Finds a program through PATH (".exe" is appended on Windows), only in absolute entries: a
// relative one (".", "bin", an empty entry) would let the working folder supply the program. Gives
// the full path; error when not found.
Result<std::string> find_program(const std::string& name);

struct ProgramStart {
  std::string program;                     // full path
  std::vector<std::string> arguments;      // quoted by the Windows rules on Windows
  std::string working_folder;              // empty: the launcher's own
  std::optional<Environment> environment;  // nothing: the launcher's own
};

// A started program. Its standard streams and console are the launcher's.
class Child {
 public:
  // The exit code after the program has ended. On POSIX a program ended by a signal gives the
  // Windows code of the same meaning (SIGINT 0xC000013A, SIGSEGV and SIGBUS 0xC0000005, SIGILL
  // 0xC000001D, SIGABRT 0xC0000409, other signals 128 + the signal number).
  // Error: waiting or reading the exit code failed.
  virtual Result<std::uint32_t> wait() = 0;
  virtual ~Child() = default;  // closes the handles; does not wait
};

// Starts a program; the error is the system text of the failure to start it.
Result<std::unique_ptr<Child>> start_program(const ProgramStart& start);

}  // namespace qz::platform
