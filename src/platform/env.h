// The process environment as UTF-8 texts.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qz::platform {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The value of a variable, or nothing when it is not set (a set but empty variable gives "").
std::optional<std::string> get_env(const std::string& name);

// The whole environment of the launcher, in the system's order.
Environment environment();

// Sets name to value in env, replacing a variable of the same name (compared without regard to
// case on Windows, exactly on POSIX); a new name is appended at the end.
void set_variable(Environment& env, const std::string& name, const std::string& value);

}  // namespace qz::platform
