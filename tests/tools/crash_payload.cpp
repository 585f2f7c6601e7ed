// Test and benchmark program: assembles one crash entry as the upload would and describes the
// result, so that time and memory can be measured from outside.
//
//   crash_payload NUMBER TEXT_PATH|- DUMP_PATH|-
//
// Output lines: "kind K", "report_bytes N", "dump_gz_bytes N" (or "dump_gz none") and, where the
// system tells it, "read_bytes N": everything the process read.
#include <cstdio>
#include <fstream>
#include <string>

#include "crash/assemble.h"

namespace {

std::optional<std::string> path_argument(const char* arg) {
  return std::string(arg) == "-" ? std::nullopt : std::optional<std::string>(arg);
}

// The bytes read so far by this process, from the Linux accounting file.
std::optional<std::string> bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string name, value;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: crash_payload NUMBER TEXT_PATH|- DUMP_PATH|-\n", stderr);
    return 2;
  }
  const qz::CrashFiles entry{std::stoull(argv[1]), path_argument(argv[2]), path_argument(argv[3])};
  const qz::CrashPayload payload = qz::assemble_crash_report(entry, "bench", std::nullopt);
  std::printf("kind %s\nreport_bytes %zu\n", payload.kind.c_str(), payload.report.size());
  if (payload.dump_gz) {
    std::printf("dump_gz_bytes %zu\n", payload.dump_gz->size());
  } else {
    std::printf("dump_gz none\n");
  }
  if (const auto read = bytes_read()) std::printf("read_bytes %s\n", read->c_str());
  return 0;
}
