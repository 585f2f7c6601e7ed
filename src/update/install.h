// Putting a downloaded and verified file in place and recording it. Files never change in place:
// the old file is deleted and the new one takes its name by a rename. The launcher's own program
// arrives as "Vantorra.exe.new" and swaps with the running one, which is moved aside to ".old".
#pragma once
#include <memory>
#include <string>

#include "base/result.h"
#include "format/manifest.h"
#include "platform/file_system.h"
#include "update/durable_installs.h"
#include "update/timing.h"

namespace qz {

// Where an entry's verified download first lands: its own place, or "Vantorra.exe.new" for the
// entry whose path is exactly "Vantorra.exe".
std::string install_target(const std::string& install_dir, const Entry& entry);

// Renames the verified part file, open through the handle that wrote it, onto the target (after
// deleting it) and hands it to `installs`, which flushes it and records the entry's size,
// last-write second and digest. The launcher is flushed and the installs settled before it swaps
// through ".old" (".old" is put back when the swap fails), and recorded after; the HD pack's
// marker takes its name only once the files before it are flushed. Renames and deletes refused
// while another program holds the file are tried again for about 2 seconds. Error: the system's
// description of a failed rename, flush or metadata read.
Result<void> install_file(platform::FileSystem& files, Timing& timing,
                          const std::string& install_dir, const Entry& entry,
                          std::unique_ptr<platform::AppendFile> part, const std::string& target,
                          DurableInstalls& installs);

}  // namespace qz
