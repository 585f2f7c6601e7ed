// The console as the core sees it: UTF-8 text on standard output and error, lines from standard
// input, and the console devices for hidden input.
//
// On a Windows console, text is written with WriteConsoleW and read with ReadConsoleW (so any
// character shows whatever the code page); redirected streams carry the UTF-8 bytes unchanged.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qz::platform {

// Writes UTF-8 text to standard output. Output may be held until the next line feed or flush.
void write_stdout(std::string_view utf8);
// Flushes standard output; a failure is ignored.
void flush_stdout();
// Writes UTF-8 text to standard error at once (standard error is not buffered).
void write_stderr(std::string_view utf8);

// Reads one line of standard input: the bytes up to and including the next line feed, or up to
// the end of input. The empty text means the end of input came before any character; on a
// Windows console, Ctrl+Z typed at the start of a line is end of input, and Ctrl+C gives the
// error "interrupted" (on POSIX the launcher ends with the SIGINT). The bytes are not
// checked for UTF-8 here. A read failure gives its system text.
Result<std::string> read_stdin_line();

// The console's keyboard and screen, opened directly ("CONIN$"/"CONOUT$" on Windows, the
// controlling terminal /dev/tty on POSIX) so that hidden input works when the standard streams
// are redirected. While open, typed characters are not echoed and arrive one by one; the
// previous console mode is restored when the object is destroyed, whatever happened.
class ConsoleDevice {
 public:
  // Error: the system text of the failure to open a device (no console).
  static Result<std::unique_ptr<ConsoleDevice>> open();
  virtual ~ConsoleDevice() = default;
  // Writes UTF-8 text to the console screen.
  virtual Result<void> write(std::string_view utf8) = 0;
  // Reads the next typed character as a code point (Enter arrives as 13 or 10). End of input on
  // the device gives code 4 (as Ctrl+D would); a failure gives its system text.
  virtual Result<char32_t> read_char() = 0;
};

// Passes a Ctrl+C on to the console's processes (GenerateConsoleCtrlEvent on Windows, SIGINT
// to the process group on POSIX).
void send_ctrl_c_to_console();

// While an object of this type lives, the console's Ctrl+C does not end the launcher; a child
// started meanwhile still gets the default behaviour (so the game can be stopped with Ctrl+C and
// the launcher sees its exit code).
class CtrlCShield {
 public:
  CtrlCShield();
  ~CtrlCShield();
  CtrlCShield(const CtrlCShield&) = delete;
  CtrlCShield& operator=(const CtrlCShield&) = delete;
};

}  // namespace qz::platform
