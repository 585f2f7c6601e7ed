// Stands in for PowerShell in the end-to-end tests. It appends the arguments it got, as one JSON
// array per line, to the file named by QZ_FAKE_POWERSHELL_LOG, and ends with the exit code in
// QZ_FAKE_POWERSHELL_EXIT (default 0), so that a test sees exactly what the launcher passed and
// can make PowerShell fail.
#include <nlohmann/json.hpp>
#include <string>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

int main() {
  using namespace qz::platform;
  if (const auto log = get_env("QZ_FAKE_POWERSHELL_LOG")) {
    const std::string line = nlohmann::json(command_line_arguments()).dump() + "\n";
    if (auto file = File::open_append(*log); file.has_value()) (void)file->write(line);
  }
  const auto code = get_env("QZ_FAKE_POWERSHELL_EXIT");
  return code && !code->empty() ? std::stoi(*code) : 0;
}
