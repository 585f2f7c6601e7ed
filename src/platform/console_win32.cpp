#include <windows.h>

#include "platform/console.h"
#include "platform/console_line.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {
namespace {

Error last_error() {
  return Error{last_system_error_text()};
}

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// UTF-8 text to a handle: as UTF-16 characters on a console (so that any character shows
// whatever the code page), as the bytes themselves otherwise.
Result<void> write_text(HANDLE handle, std::string_view utf8) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ok();
  if (is_console(handle)) {
    std::wstring_view rest;
    const std::wstring text = wide(utf8);
    rest = text;
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 8192));
      if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) return last_error();
      if (written == 0) return Error{system_error_text(ERROR_WRITE_FAULT)};
      rest.remove_prefix(written);
    }
    return ok();
  }
  while (!utf8.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(utf8.size(), 1 << 20));
    if (!WriteFile(handle, utf8.data(), chunk, &written, nullptr)) return last_error();
    if (written == 0) return Error{system_error_text(ERROR_WRITE_FAULT)};
    utf8.remove_prefix(written);
  }
  return ok();
}

// Standard output is held until a line feed or a flush; whatever is held at exit is written then.
class StdoutBuffer {
 public:
  ~StdoutBuffer() { flush(); }
  void add(std::string_view utf8) {
    held_ += utf8;
    const auto line_end = held_.rfind('\n');
    if (line_end == std::string::npos) return;
    (void)write_text(GetStdHandle(STD_OUTPUT_HANDLE),
                     std::string_view(held_).substr(0, line_end + 1));
    held_.erase(0, line_end + 1);
  }
  void flush() {
    if (held_.empty()) return;
    (void)write_text(GetStdHandle(STD_OUTPUT_HANDLE), held_);
    held_.clear();
  }

 private:
  std::string held_;
};

StdoutBuffer stdout_buffer;

Result<std::string> read_line_from_console(HANDLE input) {
  return read_console_line([input] {
    wchar_t buffer[1024];
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    ConsoleRead read;
    read.succeeded =
        ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr);
    if (read.succeeded) read.characters.assign(reinterpret_cast<const char16_t*>(buffer), got);
    read.error = GetLastError();
    return read;
  });
}

Result<std::string> read_byte_line(HANDLE input) {
  std::string line;
  for (;;) {
    char c;
    DWORD got = 0;
    if (!ReadFile(input, &c, 1, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return line;  // the writer closed the pipe
      return last_error();
    }
    if (got == 0) return line;
    line += c;
    if (c == '\n') return line;
  }
}

class WindowsConsoleDevice final : public ConsoleDevice {
 public:
  WindowsConsoleDevice(HANDLE input, HANDLE output, DWORD saved_mode)
      : input_(input), output_(output), saved_mode_(saved_mode) {}
  ~WindowsConsoleDevice() override {
    SetConsoleMode(input_, saved_mode_);
    CloseHandle(input_);
    CloseHandle(output_);
  }
  Result<void> write(std::string_view utf8) override { return write_text(output_, utf8); }
  Result<char32_t> read_char() override {
    auto first = read_unit();
    if (!first.has_value()) return first.error();
    const char16_t high = *first;
    if (high < 0xD800 || high > 0xDBFF) return char32_t{high};
    auto second = read_unit();
    if (!second.has_value()) return second.error();
    const char16_t low = *second;
    if (low < 0xDC00 || low > 0xDFFF) return char32_t{0xFFFD};
    return char32_t{0x10000 + ((high - 0xD800u) << 10) + (low - 0xDC00u)};
  }

 private:
  Result<char16_t> read_unit() {
    wchar_t unit;
    DWORD got = 0;
    if (!ReadConsoleW(input_, &unit, 1, &got, nullptr)) return last_error();
    if (got == 0) return char16_t{4};
    return static_cast<char16_t>(unit);
  }
  HANDLE input_;
  HANDLE output_;
  DWORD saved_mode_;
};

HANDLE open_device(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL WINAPI ignore_ctrl_c(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

void write_stdout(std::string_view utf8) {
  stdout_buffer.add(utf8);
}

void flush_stdout() {
  stdout_buffer.flush();
}

void write_stderr(std::string_view utf8) {
  flush_stdout();
  (void)write_text(GetStdHandle(STD_ERROR_HANDLE), utf8);
}

Result<std::string> read_stdin_line() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // A process without standard input has nothing to read: the end of input.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::string();
  if (is_console(input)) return read_line_from_console(input);
  return read_byte_line(input);
}

Result<std::unique_ptr<ConsoleDevice>> ConsoleDevice::open() {
  const HANDLE output = open_device(L"CONOUT$");
  if (output == INVALID_HANDLE_VALUE) return last_error();
  const HANDLE input = open_device(L"CONIN$");
  if (input == INVALID_HANDLE_VALUE) {
    Error error = last_error();
    CloseHandle(output);
    return error;
  }
  DWORD saved_mode = 0;
  if (!GetConsoleMode(input, &saved_mode) ||
      !SetConsoleMode(input,
                      saved_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                       ENABLE_PROCESSED_INPUT))) {
    Error error = last_error();
    CloseHandle(input);
    CloseHandle(output);
    return error;
  }
  return std::unique_ptr<ConsoleDevice>(new WindowsConsoleDevice(input, output, saved_mode));
}

void send_ctrl_c_to_console() {
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

// A handler that returns TRUE keeps the launcher alive; unlike SetConsoleCtrlHandler(NULL, TRUE),
// it is not inherited, so a child started meanwhile still ends on Ctrl+C.
CtrlCShield::CtrlCShield() {
  SetConsoleCtrlHandler(ignore_ctrl_c, TRUE);
}

CtrlCShield::~CtrlCShield() {
  SetConsoleCtrlHandler(ignore_ctrl_c, FALSE);
}

}  // namespace qz::platform
