#include "platform/console_line.h"

#include "base/text.h"
#include "platform/syserror.h"

namespace qz::platform {

Result<std::string> read_console_line(const std::function<ConsoleRead()>& read) {
  std::u16string line;
  for (;;) {
    const ConsoleRead got = read();
    // Ctrl+C cancels the read (the console's Ctrl+C handlers run meanwhile on another thread).
    if ((!got.succeeded || got.characters.empty()) && got.error == READ_ABORTED_CODE) {
      return Error{std::string(INTERRUPTED_TEXT)};
    }
    if (!got.succeeded) return Error{system_error_text(got.error)};
    if (got.characters.empty()) break;
    line += got.characters;
    if (line.back() == u'\n') break;
  }
  // Ctrl+Z at the start of a line is how the console says end of input.
  if (!line.empty() && line.front() == u'\x1A') return std::string();
  return from_utf16(line);
}

}  // namespace qz::platform
