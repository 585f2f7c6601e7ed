/*
 * Reads answers from standard input, flushing each prompt first so that it is visible before the
 * read blocks.
 */
#include "console/ask_line.h"

#include "base/text.h"

namespace qz {

Result<std::string> ask_line(Console& console, std::string_view question) {
  console.out(question);
  console.flush();
  auto line = console.read_line();
  if (!line.has_value()) return line.error();
  if (!is_valid_utf8(*line)) return Error{std::string(NOT_UTF8_ERROR)};
  // Must precede trimming: Enter alone arrives as a line feed, so only the end of input is empty
  // here.
  if (line->empty()) return Error{std::string(NO_INPUT_ERROR)};
  return std::string(trim_white_space(*line));
}

bool is_yes(std::string_view answer) {
  const std::string_view trimmed = trim_white_space(answer);
  return trimmed == "y" || trimmed == "Y";
}

void wait_for_enter(Console& console) {
  console.out("Press Enter to close.");
  console.flush();
  ignore_failure(console.read_line());
}

}  // namespace qz
