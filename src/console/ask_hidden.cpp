#include "console/ask_hidden.h"

#include "base/text.h"

namespace qz {
namespace {

constexpr char32_t CTRL_C_KEY = 3, CTRL_D_KEY = 4, BACKSPACE_KEY = 8, CTRL_U_KEY = 21,
                   CTRL_W_KEY = 23, DELETE_KEY = 127;

bool is_control(char32_t key) {
  return key < 32 || (key >= 127 && key <= 159);
}

// Ctrl+W: the white space before the cursor, then the word before it.
void remove_last_word(std::u32string& typed) {
  while (!typed.empty() && is_white_space(typed.back())) typed.pop_back();
  while (!typed.empty() && !is_white_space(typed.back())) typed.pop_back();
}

}  // namespace

Result<std::string> ask_hidden(Console& console, std::string_view question) {
  auto device = console.open_device();
  if (!device.has_value()) return device.error();
  // Messages already written to standard output come before the question.
  console.flush();
  if (auto shown = (*device)->write(question); !shown.has_value()) return shown.error();
  std::u32string typed;
  for (;;) {
    auto key = (*device)->read_char();
    if (!key.has_value()) return key.error();
    switch (*key) {
      case '\r':
      case '\n': {
        auto line_end = (*device)->write("\n");
        if (!line_end.has_value()) return line_end.error();
        return from_utf32(typed);
      }
      case BACKSPACE_KEY:
      case DELETE_KEY:
        if (!typed.empty()) typed.pop_back();
        break;
      case CTRL_U_KEY:
        typed.clear();
        break;
      case CTRL_W_KEY:
        remove_last_word(typed);
        break;
      case CTRL_D_KEY:
        if (typed.empty()) return Error{std::string(HIDDEN_END_OF_FILE_ERROR)};
        break;
      case CTRL_C_KEY:
        typed.clear();
        (void)(*device)->write("\n");
        // Restore the console first: the Ctrl+C may end the launcher at once.
        device->reset();
        console.send_ctrl_c();
        return Error{std::string(INTERRUPTED_ERROR)};
      default:
        if (!is_control(*key)) typed += *key;
    }
  }
}

}  // namespace qz
