#include <sys/stat.h>
#include <unistd.h>

#include "platform/owner.h"
#include "platform/syserror.h"

namespace qz::platform {

Result<bool> is_owned_by_user_or_system(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_file_error();
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

Result<bool> others_may_read(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_file_error();
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace qz::platform
