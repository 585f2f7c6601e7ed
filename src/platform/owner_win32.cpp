/*
 * Reads owners and access lists through the Windows security calls and turns them into SID texts
 * and PermissionEntry values, on which the shared rules of owner.cpp decide. For the change check,
 * a handle to the object leads to its Security, which is then compared with the SID in the process
 * token. The read check walks the access list directly and measures each trustee against the
 * file's owner instead of the current user. Pointers to owners and lists point into a descriptor
 * that Windows allocates, so they are used up before LocalFree.
 */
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
  // Windows allocates the text, so it is copied into a std::string and then released with
  // LocalFree.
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
  // Called without a buffer, this fails as expected but stores the number of bytes needed in size.
  // If size stays 0, the second call is skipped and the result is an error.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool got = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // The error text is taken before CloseHandle, which could replace the thread's last error.
  Error error = got ? Error{""} : Error{last_system_error_text()};
  CloseHandle(token);
  if (!got) return error;
  // The SID pointer leads into buffer, so the text has to be made while buffer still exists.
  return sid_text(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

// The header spells these rights as numbers because it is also built without windows.h. A
// difference from the Windows names stops the build here.
static_assert(CHANGE_RIGHTS == (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                WRITE_DAC | WRITE_OWNER | GENERIC_ALL | GENERIC_WRITE));

// What a permission entry (ACE) says. Allow and deny entries with a SID right after the mask are
// read whole; any other kind of allow entry (object, conditional with objects) counts as one for
// someone unknown.
PermissionEntry entry_of(const ACE_HEADER& header) {
  // The mask follows the header in the entry kinds handled below, but SidStart is the start of the
  // SID only for the four kinds named in the first cases.
  const auto& plain = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
  PermissionEntry entry;
  entry.rights = plain.Mask;
  entry.inherit_only = (header.AceFlags & INHERIT_ONLY_ACE) != 0;
  switch (header.AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
      entry.allows = header.AceType == ACCESS_ALLOWED_ACE_TYPE ||
                     header.AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
      auto who = sid_text(const_cast<DWORD*>(&plain.SidStart));
      // An unreadable SID leaves who empty. That matches nobody, so an allow entry with a changing
      // right still makes the check refuse.
      if (who.has_value()) entry.who = *who;
      break;
    }
    default:
      // The object kinds may hold GUIDs before the SID, so who stays empty instead of being read
      // from the wrong place. Kinds that do not allow, such as object deny entries, become entries
      // that grant nothing.
      entry.allows = header.AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                     header.AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
      break;
  }
  return entry;
}

// The entries of a permission list. A missing list (a NULL DACL) lets everyone do everything.
std::vector<PermissionEntry> entries_of(const ACL* dacl) {
  // A list that exists but has no entries is the opposite case: it grants nothing, and the loop
  // below returns an empty vector for it.
  if (dacl == nullptr) return {PermissionEntry{"S-1-1-0", GENERIC_ALL, true, false}};  // Everyone
  std::vector<PermissionEntry> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) {
      entries.push_back(PermissionEntry{"", GENERIC_ALL, true, false});  // unreadable: distrusted
      continue;
    }
    entries.push_back(entry_of(*static_cast<const ACE_HEADER*>(ace)));
  }
  return entries;
}

struct Security {
  std::string owner;  // empty: nobody
  std::vector<PermissionEntry> entries;
};

// The owner and the permissions of the object an open handle names.
Result<Security> security_of(HANDLE handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD failure = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &descriptor);
  // GetSecurityInfo returns its error code directly and does not report it through GetLastError.
  if (failure != ERROR_SUCCESS) return Error{system_error_text(failure)};
  Security security;
  // Both dacl and owner point into descriptor, so entries and owner text are copied out before it
  // is freed. A failed SID conversion is returned only after that, so the descriptor is released
  // on that path too.
  security.entries = entries_of(dacl);
  Result<std::string> owner_text =
      owner == nullptr ? Result<std::string>(std::string()) : sid_text(owner);
  LocalFree(descriptor);
  if (!owner_text.has_value()) return owner_text.error();
  security.owner = std::move(*owner_text);
  return security;
}

}  // namespace

Result<bool> only_user_or_system_may_change(const std::string& path) {
  // The object itself, not what a link or junction there points to: whoever made the link owns it.
  const HANDLE handle = CreateFileW(
      wide_path(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_file_error();
  auto security = security_of(handle);
  CloseHandle(handle);
  if (!security.has_value()) return security.error();
  auto user = current_user_sid();
  if (!user.has_value()) return user.error();
  return is_user_or_system_sid(security->owner, *user) &&
         lets_only_user_or_system_change(security->entries, *user);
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
  // A missing list starts as true, which also keeps the loop from reading acl->AceCount through a
  // null pointer.
  Result<bool> shared = acl == nullptr;
  auto owner_text = owner == nullptr ? Result<std::string>(std::string()) : sid_text(owner);
  if (!owner_text.has_value()) shared = owner_text.error();
  constexpr ACCESS_MASK READ_RIGHTS = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  // Stops at the first error or the first outsider who may read; later entries cannot change
  // either result.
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
