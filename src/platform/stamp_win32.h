// A file's stamp from an open handle, for the walk and for open files alike.
#pragma once
#include <windows.h>

#include "base/result.h"
#include "platform/fs.h"

namespace qz::platform {

// Needs FILE_READ_ATTRIBUTES on the handle.
Result<FileStamp> stamp_of(HANDLE handle);

}  // namespace qz::platform
