// Stand-in for the game client in the end-to-end tests, installed as client/corvale-mw2.exe.
// It does what the file fake-game.json next to it says, in this order (every member optional):
//
//   {"stdout": ["line", ...], "stderr": ["line", ...],     log lines, each ended by "\n"
//    "crash_files": [{"offset": -5, "txt": "text"}, ...],  written into QZ_CRASH_DIR as
//                    crash-N.txt / crash-N.dmp, N = now + offset; "txt" is the report text,
//                    "txt_from" / "dmp_from" name files whose bytes are copied
//    "wait_for_interrupt": true,                           sleep until the console's Ctrl+C
//    "signal": "SEGV",                                     POSIX only: end by this signal
//    "exit_code": 3}                                       the exit code (default 0)
//
// Every run appends one line to fake-game-runs.jsonl next to it: a JSON object with the working
// folder ("cwd"), the arguments ("args") and the environment ("env", a list of [name, value]).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

using nlohmann::json;
namespace platform = qz::platform;

std::string own_folder() {
  const auto self = platform::own_executable_path();
  return self.has_value() ? std::filesystem::path(*self).parent_path().string() : ".";
}

void append_run_record(const std::string& folder) {
  json env = json::array();
  for (const auto& [name, value] : platform::environment()) env.push_back({name, value});
  const json record = {{"cwd", std::filesystem::current_path().string()},
                       {"args", platform::command_line_arguments()},
                       {"env", env}};
  auto file = platform::File::open_append(platform::join(folder, "fake-game-runs.jsonl"));
  if (file.has_value())
    (void)file->write(record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

std::string bytes_of(const json& crash, const char* text_member, const char* file_member) {
  if (crash.contains(text_member)) return crash[text_member].get<std::string>();
  auto bytes = platform::read_file(crash[file_member].get<std::string>());
  return bytes.has_value() ? *bytes : "";
}

void write_crash_files(const json& crashes) {
  const auto folder = platform::get_env("QZ_CRASH_DIR");
  if (!folder || crashes.empty()) return;
  (void)platform::create_directories(*folder);
  for (const auto& crash : crashes) {
    const auto number = static_cast<std::int64_t>(platform::unix_seconds_now()) +
                        crash.value("offset", std::int64_t{0});
    const std::string stem = platform::join(*folder, "crash-" + std::to_string(number));
    if (crash.contains("txt") || crash.contains("txt_from")) {
      (void)platform::write_file(stem + ".txt", bytes_of(crash, "txt", "txt_from"));
    }
    if (crash.contains("dmp_from")) {
      (void)platform::write_file(stem + ".dmp", bytes_of(crash, "dmp", "dmp_from"));
    }
  }
}

// Through the launcher's own console code, so that the bytes (line feeds alone) go out unchanged.
void print_lines(const json& lines, void (*write)(std::string_view)) {
  for (const auto& line : lines) write(line.get<std::string>() + "\n");
  platform::flush_stdout();
}

void end_by_signal(const std::string& name) {
  static const std::map<std::string, int> signals = {
      {"SEGV", SIGSEGV}, {"ILL", SIGILL}, {"ABRT", SIGABRT}, {"INT", SIGINT}, {"TERM", SIGTERM}};
  if (const auto found = signals.find(name); found != signals.end()) {
    std::signal(found->second, SIG_DFL);
    std::raise(found->second);
  }
}

}  // namespace

int main() {
  const std::string folder = own_folder();
  append_run_record(folder);
  auto script_text = platform::read_file(platform::join(folder, "fake-game.json"));
  const json script =
      script_text.has_value() ? json::parse(*script_text, nullptr, false) : json::object();
  if (!script.is_object()) return 2;

  print_lines(script.value("stdout", json::array()), platform::write_stdout);
  print_lines(script.value("stderr", json::array()), platform::write_stderr);
  write_crash_files(script.value("crash_files", json::array()));
  if (script.value("wait_for_interrupt", false)) {
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (script.contains("signal")) end_by_signal(script["signal"].get<std::string>());
  return static_cast<int>(script.value("exit_code", std::uint32_t{0}));
}
