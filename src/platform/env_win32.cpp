#include <windows.h>

#include "platform/env.h"
#include "platform/wide_win32.h"

namespace qz::platform {

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wide_name = wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // n is the size needed, with the terminating null
  }
}

Environment environment() {
  Environment env;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return env;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    // A leading "=" belongs to the name (the hidden per-drive folders "=C:=C:\...").
    const auto eq = text.find(L'=', 1);
    if (eq == std::wstring_view::npos) continue;
    env.emplace_back(narrow(text.substr(0, eq)), narrow(text.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return env;
}

// Names are compared as Windows compares them: without regard to case.
void set_variable(Environment& env, const std::string& name, const std::string& value) {
  const std::wstring wide_name = wide(name);
  for (auto& [existing, existing_value] : env) {
    const std::wstring wide_existing = wide(existing);
    if (CompareStringOrdinal(wide_existing.data(), static_cast<int>(wide_existing.size()),
                             wide_name.data(), static_cast<int>(wide_name.size()),
                             TRUE) == CSTR_EQUAL) {
      existing_value = value;
      return;
    }
  }
  env.emplace_back(name, value);
}

}  // namespace qz::platform
