// A console for unit tests: answers come from a script, output is recorded.
#pragma once
#include <deque>
#include <string>

#include "console/console.h"

namespace qz {

class ScriptedConsole final : public Console {
 public:
  // Lines given to read_line, in order (give them with their "\n"); then the end of input.
  std::deque<std::string> lines;
  // Keys typed at the console device, in order; after them the device reports Ctrl+D.
  std::u32string keys;
  std::string stdout_text;
  std::string stderr_text;
  // Everything written to the console device.
  std::string device_text;
  bool has_device = true;
  int ctrl_c_sent = 0;

  void out(std::string_view text) override { stdout_text += text; }
  void flush() override {}
  void err(std::string_view text) override { stderr_text += text; }
  Result<std::string> read_line() override {
    if (lines.empty()) return std::string();
    std::string line = lines.front();
    lines.pop_front();
    return line;
  }
  Result<std::unique_ptr<platform::ConsoleDevice>> open_device() override {
    if (!has_device) return Error{"No such device or address (os error 6)"};
    return std::unique_ptr<platform::ConsoleDevice>(new Device(*this));
  }
  void send_ctrl_c() override { ++ctrl_c_sent; }

 private:
  class Device final : public platform::ConsoleDevice {
   public:
    explicit Device(ScriptedConsole& owner) : owner_(owner) {}
    Result<void> write(std::string_view utf8) override {
      owner_.device_text += utf8;
      return ok();
    }
    Result<char32_t> read_char() override {
      if (owner_.keys.empty()) return char32_t{4};
      const char32_t key = owner_.keys.front();
      owner_.keys.erase(0, 1);
      return key;
    }

   private:
    ScriptedConsole& owner_;
  };
};

}  // namespace qz
