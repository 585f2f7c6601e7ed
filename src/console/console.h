// The console as the dialogues use it. SystemConsole is the real one; tests use the scripted
// fake in scripted_console.h.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/console.h"

namespace qz {

class Console {
 public:
  virtual ~Console() = default;
  // Standard output (may be held until a line feed or flush) and standard error.
  virtual void out(std::string_view text) = 0;
  virtual void flush() = 0;
  virtual void err(std::string_view text) = 0;
  // One raw line of standard input with its line feed; "" at the end of input.
  virtual Result<std::string> read_line() = 0;
  // The console devices for hidden input.
  virtual Result<std::unique_ptr<platform::ConsoleDevice>> open_device() = 0;
  // Passes Ctrl+C on to the console's processes.
  virtual void send_ctrl_c() = 0;
};

class SystemConsole final : public Console {
 public:
  void out(std::string_view text) override { platform::write_stdout(text); }
  void flush() override { platform::flush_stdout(); }
  void err(std::string_view text) override { platform::write_stderr(text); }
  Result<std::string> read_line() override { return platform::read_stdin_line(); }
  Result<std::unique_ptr<platform::ConsoleDevice>> open_device() override {
    return platform::ConsoleDevice::open();
  }
  void send_ctrl_c() override { platform::send_ctrl_c_to_console(); }
};

}  // namespace qz
