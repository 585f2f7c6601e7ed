#include <sys/stat.h>
#include <unistd.h>

#include "platform/owner.h"
#include "platform/syserror.h"

namespace qz::platform {

Result<bool> only_user_or_system_may_change(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_file_error();
  const bool owned = st.st_uid == ::geteuid() || st.st_uid == 0;
  // In a sticky folder (/tmp) others may add entries but not replace or remove the owner's.
  const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  return owned && (S_ISLNK(st.st_mode) || sticky_folder || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

Result<bool> others_may_read(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_file_error();
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace qz::platform
