// The stored account: "account.txt" (the name of the last successful login, plain UTF-8) and
// "password.dat" (the password of the last login in which it was typed, protected for the
// current OS user). The password is never written anywhere in the clear.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"

namespace qz {

// The stored name, trimmed of white space; "" when the file is missing, unreadable, not UTF-8
// or only white space.
std::string load_account_name(const std::string& install_dir);
// Writes "account.txt" with the name's bytes alone, through replace_file (flushed before it takes
// its name: a power cut leaves the old name or the new). Error: the system text of the failure;
// the old file then stays.
Result<void> save_account_name(platform::FileSystem& files, const std::string& install_dir,
                               std::string_view name);

// The stored password; nothing when the file is missing or unreadable, does not unprotect, is
// not UTF-8 or is empty. The file is left as it is.
std::optional<std::string> load_password(const std::string& install_dir);
// Protects the password and writes "password.dat" as save_account_name writes its file; true
// when both worked. Reports nothing.
bool save_password(platform::FileSystem& files, const std::string& install_dir,
                   std::string_view password);
// Deletes "password.dat"; every failure (a missing file first of all) is ignored.
void forget_password(const std::string& install_dir);

}  // namespace qz
