// Asks the questions named on its command line with the launcher's console operations and
// prints each outcome, so that the end-to-end tests can try them on a real terminal or console.
//
// Usage: ask.exe KIND:QUESTION...   KIND is line, hidden, statement or enter.
// Each outcome is printed on standard output as "=> " + answer + "\n" (for statement: yes or
// no), or "!! " + error text + "\n", after which the program stops with exit code 1.
#include "console/ask_hidden.h"
#include "console/ask_line.h"
#include "console/ask_statement.h"
#include "platform/process.h"

int main() {
  qz::SystemConsole console;
  for (const std::string& request : qz::platform::command_line_arguments()) {
    const auto colon = request.find(':');
    const std::string kind = request.substr(0, colon);
    const std::string question = colon == std::string::npos ? "" : request.substr(colon + 1);
    qz::Result<std::string> outcome = qz::Error{"unknown kind " + kind};
    if (kind == "line") outcome = qz::ask_line(console, question);
    if (kind == "hidden") outcome = qz::ask_hidden(console, question);
    if (kind == "statement") {
      auto confirmed = qz::ask_statement(console, question);
      outcome = confirmed.has_value() ? qz::Result<std::string>(*confirmed ? "yes" : "no")
                                      : qz::Result<std::string>(confirmed.error());
    }
    if (kind == "enter") {
      qz::wait_for_enter(console);
      outcome = std::string("waited");
    }
    if (!outcome.has_value()) {
      console.out("!! " + outcome.error().text + "\n");
      console.flush();
      return 1;
    }
    console.out("=> " + *outcome + "\n");
  }
  console.flush();
  return 0;
}
