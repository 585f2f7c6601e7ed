/*
 * Turns errno values into error text and into an Error whose file_held marks a file in use. The
 * two functions for the last error read errno themselves, so call them before anything else can
 * change it.
 */
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "platform/syserror.h"

namespace qz::platform {

std::string system_error_text(std::uint32_t code) {
  const std::string message(trim_white_space(std::strerror(static_cast<int>(code))));
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_system_error_text() {
  return system_error_text(static_cast<std::uint32_t>(errno));
}

Error file_error(std::uint32_t code) {
  Error error{system_error_text(code)};
  // The nearest POSIX has to a file that someone else is using.
  error.file_held = code == EBUSY || code == ETXTBSY;
  return error;
}

Error last_file_error() {
  return file_error(static_cast<std::uint32_t>(errno));
}

Error held_file_error() {
  return file_error(EBUSY);
}

}  // namespace qz::platform
