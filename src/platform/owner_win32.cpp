#include <windows.h>
// The security calls need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/owner.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {
namespace {

// A SID in its text form ("S-1-5-18").
Result<std::string> sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return Error{last_system_error_text()};
  std::string result = narrow(text);
  LocalFree(text);
  return result;
}

Result<std::string> current_user_sid() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Error{last_system_error_text()};
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool got = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  Error error = got ? Error{""} : Error{last_system_error_text()};
  CloseHandle(token);
  if (!got) return error;
  return sid_text(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

// The owner of the object an open handle names.
Result<std::string> owner_sid(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD failure = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor);
  if (failure != ERROR_SUCCESS) return Error{system_error_text(failure)};
  // A descriptor without an owner is owned by nobody.
  Result<std::string> text =
      owner == nullptr ? Result<std::string>(std::string()) : sid_text(owner);
  LocalFree(descriptor);
  return text;
}

}  // namespace

Result<bool> is_owned_by_user_or_system(const std::string& path) {
  // The object itself, not what a link or junction there points to: whoever made the link owns it.
  const HANDLE handle = CreateFileW(
      wide_path(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_file_error();
  auto owner = owner_sid(handle);
  CloseHandle(handle);
  if (!owner.has_value()) return owner.error();
  auto user = current_user_sid();
  if (!user.has_value()) return user.error();
  return is_user_or_system_sid(*owner, *user);
}

Result<bool> others_may_read(const std::string& path) {
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD failure =
      GetNamedSecurityInfoW(wide_path(path).c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &acl, nullptr, &descriptor);
  if (failure != ERROR_SUCCESS) return Error{system_error_text(failure)};
  Result<bool> shared = acl == nullptr;
  auto owner_text = owner == nullptr ? Result<std::string>(std::string()) : sid_text(owner);
  if (!owner_text.has_value()) shared = owner_text.error();
  constexpr ACCESS_MASK READ_RIGHTS = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; shared.has_value() && !*shared && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) {
      shared = Error{last_system_error_text()};
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & READ_RIGHTS) == 0) continue;
    auto trustee = sid_text(const_cast<DWORD*>(&allowed->SidStart));
    if (!trustee.has_value()) {
      shared = trustee.error();
    } else if (!is_user_or_system_sid(*trustee, *owner_text)) {
      shared = true;
    }
  }
  LocalFree(descriptor);
  return shared;
}

}  // namespace qz::platform
