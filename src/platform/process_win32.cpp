/*
 * Starts programs with CreateProcessW and answers questions about the launcher's own process
 * through the Windows API, converting between UTF-8 and wide text at each call. start_program
 * builds the command line, environment block and inheritable stream handles, and closes its handle
 * copies whether or not the start succeeds. The process handle then passes to a WindowsChild,
 * which waits on it and closes it at the end.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "base/windows_path.h"
#include "base/windows_text.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {
namespace {

Error last_error() {
  return Error{last_system_error_text()};
}

// Owns the process handle. The exit code stays readable as long as the handle is open, so wait may
// be called again.
class WindowsChild final : public Child {
 public:
  explicit WindowsChild(HANDLE process) : process_(process) {}
  ~WindowsChild() override { CloseHandle(process_); }
  Result<std::uint32_t> wait() override {
    if (WaitForSingleObject(process_, INFINITE) == WAIT_FAILED) return last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return last_error();
    return std::uint32_t{code};
  }

 private:
  HANDLE process_;
};

// The environment block of CreateProcessW with CREATE_UNICODE_ENVIRONMENT:
// "name=value" texts, each ended by a null, and one more null at the end.
std::wstring environment_block(const Environment& env) {
  std::wstring block;
  for (const auto& [name, value] : env) {
    block += wide(name + "=" + value);
    block += L'\0';
  }
  // With no variables the loop writes nothing, yet the block still needs two nulls. With A=1 and
  // B=2 it is "A=1", null, "B=2", null, null.
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// An inheritable copy of one of the launcher's standard handles, so that the child writes to the
// same console or pipe; nullptr when the launcher has none.
HANDLE inheritable_copy(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  // TRUE makes the copy inheritable while the launcher's own handle keeps its setting. The caller
  // has to close the copy.
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

Result<std::string> own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_error();
    // A path that does not fit gives n equal to the buffer size, so only a smaller n means a
    // complete path. The size grows from MAX_PATH (260) to 520, 1040 and so on.
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);  // cut short: try a larger buffer
  }
}

std::vector<std::string> command_line_arguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < count; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);
  return args;
}

void load_libraries_from_system_folder_only() {
  // Fails only with a flag Windows does not know; a failure leaves nothing better to do.
  (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

Result<std::string> find_program(const std::string& name) {
  for (const std::string& folder : windows_search_folders(get_env("PATH").value_or(""))) {
    const std::string candidate = join(folder, name + ".exe");
    const DWORD attributes = GetFileAttributesW(wide_path(candidate).c_str());
    // A folder that happens to be called name.exe is passed over, and the search goes on with the
    // next PATH entry.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return candidate;
    }
  }
  return Error{system_error_text(ERROR_FILE_NOT_FOUND)};
}

Result<std::unique_ptr<Child>> start_program(const ProgramStart& start) {
  // Kept in a named, writable string because CreateProcessW may modify the command line it is
  // given.
  std::wstring command_line = wide(windows_command_line(start.program, start.arguments));
  std::wstring env_block;
  if (start.environment) env_block = environment_block(*start.environment);
  const std::wstring folder = wide(start.working_folder);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // With this flag the child takes the three handles below as its streams; a null one leaves it
  // without that stream.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_copy(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable_copy(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable_copy(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // Handle inheritance has to be TRUE for the stream copies to reach the child. Null for the
  // environment or folder means the launcher's own, whereas an environment that is set but empty
  // still passes a block.
  const BOOL started =
      CreateProcessW(wide(start.program).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, start.environment ? env_block.data() : nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  // Saved at once, because the CloseHandle calls below could overwrite the last error.
  const DWORD failure = GetLastError();
  // The child has its own inherited handles by now. Copies left open here could keep a pipe from
  // reporting its end after the child exits.
  for (HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (copy != nullptr) CloseHandle(copy);
  }
  if (!started) return Error{system_error_text(failure)};
  // Only the process handle is needed for waiting, so the thread handle is closed now; this does
  // not stop the thread.
  CloseHandle(info.hThread);
  return std::unique_ptr<Child>(new WindowsChild(info.hProcess));
}

}  // namespace qz::platform
