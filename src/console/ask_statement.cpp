/*
 * Shows the statement and takes the answer through ask_line, so a failed read stays an error
 * instead of counting as a refusal.
 */
#include "console/ask_statement.h"

#include <string>

#include "console/ask_line.h"

namespace qz {

Result<bool> ask_statement(Console& console, std::string_view statement) {
  console.out("\nTo play, you must confirm this statement:\n\n    " + std::string(statement) +
              "\n\n");
  auto answer = ask_line(console, "Type Y to confirm: ");
  if (!answer.has_value()) return answer.error();
  return is_yes(*answer);
}

}  // namespace qz
