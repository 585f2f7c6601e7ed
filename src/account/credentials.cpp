#include "account/credentials.h"

#include "base/text.h"
#include "platform/file_system.h"
#include "platform/fs.h"
#include "platform/protect.h"

namespace qz {
namespace {

constexpr std::string_view ACCOUNT_FILE = "account.txt";
constexpr std::string_view PASSWORD_FILE = "password.dat";

}  // namespace

std::string load_account_name(const std::string& install_dir) {
  auto content = platform::read_file(platform::join(install_dir, ACCOUNT_FILE));
  if (!content.has_value() || !is_valid_utf8(*content)) return std::string();
  return std::string(trim_white_space(*content));
}

Result<void> save_account_name(platform::FileSystem& files, const std::string& install_dir,
                               std::string_view name) {
  return platform::replace_file(files, platform::join(install_dir, ACCOUNT_FILE), name);
}

std::optional<std::string> load_password(const std::string& install_dir) {
  auto blob = platform::read_file(platform::join(install_dir, PASSWORD_FILE));
  if (!blob.has_value()) return std::nullopt;
  auto password = platform::unprotect_bytes(*blob);
  if (!password.has_value() || password->empty() || !is_valid_utf8(*password)) {
    return std::nullopt;
  }
  return std::move(*password);
}

bool save_password(platform::FileSystem& files, const std::string& install_dir,
                   std::string_view password) {
  auto blob = platform::protect_bytes(password);
  if (!blob.has_value()) return false;
  return platform::replace_file(files, platform::join(install_dir, PASSWORD_FILE), *blob)
      .has_value();
}

void forget_password(const std::string& install_dir) {
  ignore_failure(platform::remove_file(platform::join(install_dir, PASSWORD_FILE)));
}

}  // namespace qz
