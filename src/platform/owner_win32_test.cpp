#include <windows.h>
// The security calls need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/owner.h"
#include "platform/test_folder.h"
#include "platform/wide_win32.h"

namespace qz::platform {
namespace {

// Gives a file or folder the permissions that an SDDL text describes ("D:P(A;;FA;;;SY)..."), in
// place of the ones it inherits. Its owner, the user the test runs as, may read and change them
// whatever they say.
void set_permissions(const std::string& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr))
      << GetLastError();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  std::wstring wide_name = wide_path(path);
  const DWORD failure =
      SetNamedSecurityInfoW(wide_name.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  ASSERT_EQ(failure, static_cast<DWORD>(ERROR_SUCCESS));
}

// What Windows' own calls give for permissions set through them. Wine keeps a file's permissions
// as Unix mode bits, so only entries for everyone on a folder come back as they were set; entries
// for other groups, and a missing list, are tested through lets_only_user_or_system_change.
TEST(OwnerWindows, PermissionsThatLetEveryoneChangeAFolderAreSeen) {
  const struct {
    const char* name;
    const wchar_t* sddl;
    bool alone;
  } cases[] = {
      {"the system's and the administrators'", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", true},
      {"everyone may read", L"D:P(A;;FA;;;SY)(A;;FR;;;WD)", true},
      {"everyone may write", L"D:P(A;;FA;;;SY)(A;;FW;;;WD)", false},
      {"everyone may modify what is made below", L"D:P(A;;FA;;;SY)(A;OICIIO;0x1301bf;;;WD)", true},
  };
  TestFolder folder;
  std::filesystem::create_directories(folder.path("old"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_permissions(folder.path("old"), c.sddl);
    auto alone = only_user_or_system_may_change(folder.path("old"));
    ASSERT_TRUE(alone.has_value()) << alone.error().text;
    EXPECT_EQ(*alone, c.alone);
  }
  set_permissions(folder.path("old"), L"D:P(A;;FA;;;WD)");  // so that the folder can be removed
}

}  // namespace
}  // namespace qz::platform
