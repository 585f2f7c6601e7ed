// Entry point: runs the launcher's steps and shows the one error that ends a run.
#include "base/result.h"
#include "console/console.h"

namespace {

qz::Result<void> run(qz::Console& console) {
  console.out("Vantorra\n\n");
  return qz::Error{"the launcher's steps are not built yet"};
}

}  // namespace

int main() {
  qz::SystemConsole console;
  auto result = run(console);
  if (result.has_value()) return 0;
  console.err("\nSomething went wrong: " + result.error().text + "\n");
  console.flush();
  return 1;
}
