// Whether two paths name one file: the test for "is the running launcher the installed one?".
#pragma once
#include <string>

#include "base/result.h"
#include "platform/fs.h"

namespace qz {

// What the system tells of a file: its final path and its identity.
struct FileFacts {
  Result<std::string> final_path;
  Result<platform::FileIdentity> identity;
};

FileFacts facts_of(const std::string& path);

// The same file when both final paths are known and equal (other letter case, short names, links
// and junctions on the way do not matter then). Where a final path cannot be had (a volume that
// the mount manager does not know: some RAM disks, virtual and encrypted disks), when both
// identities are known and equal. Otherwise not.
bool is_same_file(const FileFacts& a, const FileFacts& b);

}  // namespace qz
