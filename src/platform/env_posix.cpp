#include <cstdlib>

#include "platform/env.h"

extern char** environ;

namespace qz::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Environment environment() {
  Environment env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    env.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  return env;
}

// Names are compared exactly, as the system does.
void set_variable(Environment& env, const std::string& name, const std::string& value) {
  for (auto& [existing, existing_value] : env) {
    if (existing == name) {
      existing_value = value;
      return;
    }
  }
  env.emplace_back(name, value);
}

}  // namespace qz::platform
