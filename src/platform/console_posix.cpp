#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/syserror.h"

namespace qz::platform {
namespace {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{last_system_error_text()};
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

class TtyDevice final : public ConsoleDevice {
 public:
  TtyDevice(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~TtyDevice() override {
    tcsetattr(fd_, TCSAFLUSH, &saved_);
    ::close(fd_);
  }
  Result<void> write(std::string_view utf8) override { return write_all(fd_, utf8); }
  Result<char32_t> read_char() override {
    unsigned char lead;
    auto got = read_byte(lead);
    if (!got.has_value()) return got.error();
    if (!*got) return char32_t{4};
    // Put a UTF-8 sequence together so that one typed character is one code point.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3   ? lead & 0x07
                  : extra == 2 ? lead & 0x0F
                  : extra == 1 ? lead & 0x1F
                               : lead;
    for (; extra > 0; --extra) {
      unsigned char next;
      auto more = read_byte(next);
      if (!more.has_value()) return more.error();
      if (!*more) return char32_t{4};
      cp = (cp << 6) | (next & 0x3F);
    }
    return cp;
  }

 private:
  Result<bool> read_byte(unsigned char& byte) {
    for (;;) {
      const ssize_t n = ::read(fd_, &byte, 1);
      if (n == 1) return true;
      if (n == 0) return false;
      if (errno != EINTR) return Error{last_system_error_text()};
    }
  }
  int fd_;
  termios saved_;
};

struct sigaction saved_sigint;

}  // namespace

void write_stdout(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void flush_stdout() {
  std::fflush(stdout);
}

void write_stderr(std::string_view utf8) {
  flush_stdout();
  (void)write_all(STDERR_FILENO, utf8);
}

Result<std::string> read_stdin_line() {
  std::string line;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 0) return line;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{last_system_error_text()};
    }
    line += c;
    if (c == '\n') return line;
  }
}

Result<std::unique_ptr<ConsoleDevice>> ConsoleDevice::open() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Error{last_system_error_text()};
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    Error error{last_system_error_text()};
    ::close(fd);
    return error;
  }
  termios raw = saved;
  // No echo, no line editing, no signals from keys: the launcher handles every key itself.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
    Error error{last_system_error_text()};
    ::close(fd);
    return error;
  }
  return std::unique_ptr<ConsoleDevice>(new TtyDevice(fd, saved));
}

void send_ctrl_c_to_console() {
  ::kill(0, SIGINT);
}

CtrlCShield::CtrlCShield() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_sigint);
}

CtrlCShield::~CtrlCShield() {
  sigaction(SIGINT, &saved_sigint, nullptr);
}

}  // namespace qz::platform
