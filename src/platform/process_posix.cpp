/*
 * Starts programs with fork and exec, turns the way they end into Windows-style exit codes, and
 * answers questions about the launcher's own process from /proc. start_program prepares the
 * argument and environment arrays before it forks, then waits on a pipe to learn whether exec
 * succeeded. Only then does it hand the process id to a PosixChild, whose wait collects the exit
 * status.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <string_view>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/syserror.h"

namespace qz::platform {
namespace {

// The Windows exit code of the same meaning as a signal that ended a program.
std::uint32_t code_for_signal(int sig) {
  switch (sig) {
    case SIGINT:
      return 0xC000013A;
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005;
    case SIGILL:
      return 0xC000001D;
    case SIGABRT:
      return 0xC0000409;
    default:
      // For example, SIGKILL (9) gives 137, the number a shell would show.
      return 128 + static_cast<std::uint32_t>(sig);
  }
}

// Holds a bare process id with nothing to close, so the inherited destructor is enough. The first
// successful wait reaps the process; after that the id no longer belongs to it, so wait is meant
// for one use.
class PosixChild final : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  Result<std::uint32_t> wait() override {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      // A signal handled by the launcher can interrupt waitpid while the child still runs, so
      // EINTR means wait again.
      if (errno != EINTR) return Error{last_system_error_text()};
    }
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return code_for_signal(WTERMSIG(status));
  }

 private:
  pid_t pid_;
};

}  // namespace

Result<std::string> own_executable_path() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return Error{last_system_error_text()};
  // readlink adds no terminating null, so the length comes from its return value.
  return std::string(path, static_cast<size_t>(n));
}

std::vector<std::string> command_line_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  // The first text is the program name. The check matters because erasing from an empty vector, as
  // after a failed read of /proc, is undefined.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

void load_libraries_from_system_folder_only() {}

Result<std::string> find_program(const std::string& name) {
  const char* path = ::getenv("PATH");
  std::string_view rest = path ? path : "";
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // With PATH "bin::/usr/bin", the entry "bin" and the empty one are skipped and only
    // "/usr/bin/" plus the name is tried. An unset PATH acts as one empty entry and ends in the
    // error below.
    if (dir.starts_with('/')) {
      const std::string candidate = std::string(dir) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Error{system_error_text(ENOENT)};
}

Result<std::unique_ptr<Child>> start_program(const ProgramStart& start) {
  // Like Windows, which runs any .exe it is given, start a program file that lacks the
  // execute bit; if it cannot get one, starting it reports the failure.
  ignore_failure(make_runnable(start.program));
  // envp will point into these strings, so the vector is filled completely before any pointer is
  // taken; growing it later could move them.
  std::vector<std::string> env_texts;
  if (start.environment) {
    for (const auto& [name, value] : *start.environment) env_texts.push_back(name + "=" + value);
  }
  std::vector<char*> argv{const_cast<char*>(start.program.c_str())};
  for (const auto& arg : start.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  // The child reports a failed exec through a close-on-exec pipe.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error{last_system_error_text()};
  const pid_t pid = ::fork();
  if (pid < 0) {
    Error error{last_system_error_text()};
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  // The child resets SIGINT because an ignored signal would stay ignored across exec, and Ctrl+C
  // would then not end the program.
  if (pid == 0) {
    ::signal(SIGINT, SIG_DFL);
    if (!start.working_folder.empty() && ::chdir(start.working_folder.c_str()) != 0) {
      const int err = errno;
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    if (start.environment) {
      ::execve(argv[0], argv.data(), envp.data());
    } else {
      ::execv(argv[0], argv.data());
    }
    // Reached only when exec failed, since a successful exec does not return.
    const int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  // The parent has closed its write end, so a successful exec, which closes the child's, makes
  // read return 0. A failed chdir or exec delivers one int, the errno.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == sizeof child_errno) {
    // The failed child is reaped here because no PosixChild will exist to wait for it.
    int status;
    ::waitpid(pid, &status, 0);
    return Error{system_error_text(static_cast<std::uint32_t>(child_errno))};
  }
  return std::unique_ptr<Child>(new PosixChild(pid));
}

}  // namespace qz::platform
