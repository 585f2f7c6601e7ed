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

}  // namespace qz::platform
