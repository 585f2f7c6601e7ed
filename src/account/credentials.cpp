#include "account/credentials.h"

#include "base/text.h"
#include "platform/fs.h"
#include "platform/protect.h"

namespace qz {
namespace {

constexpr std::string_view ACCOUNT_FILE = "account.txt";
constexpr std::string_view PASSWORD_FILE = "password.dat";

// Writes the whole file under a temporary name and renames it into place, so that a failed
// write never leaves a half-written file at the final name or loses the one that was there.
Result<void> write_file_whole(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".new";
  auto written = platform::write_file(temporary, bytes);
  if (written.has_value()) written = platform::rename_replace(temporary, path);
  if (!written.has_value()) ignore_failure(platform::remove_file(temporary));
  return written;
}

}  // namespace

std::string load_account_name(const std::string& install_dir) {
  auto content = platform::read_file(platform::join(install_dir, ACCOUNT_FILE));
  if (!content.has_value() || !is_valid_utf8(*content)) return std::string();
  return std::string(trim_white_space(*content));
}

Result<void> save_account_name(const std::string& install_dir, std::string_view name) {
  return write_file_whole(platform::join(install_dir, ACCOUNT_FILE), name);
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

bool save_password(const std::string& install_dir, std::string_view password) {
  auto blob = platform::protect_bytes(password);
  if (!blob.has_value()) return false;
  return write_file_whole(platform::join(install_dir, PASSWORD_FILE), *blob).has_value();
}

void forget_password(const std::string& install_dir) {
  ignore_failure(platform::remove_file(platform::join(install_dir, PASSWORD_FILE)));
}

}  // namespace qz
