// Turns one crash entry into what the upload sends: the report text, its kind and the minidump.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "crash/crash_files.h"

namespace qz {

struct CrashPayload {
  std::string report;  // after the minidump note, the folder placeholders and the shortening
  std::string kind;    // "native", "panic" or "exit"
  std::optional<std::string> dump_gz;  // Base64 of the gzip-compressed minidump, when sent
};

// Never fails: an unreadable report becomes the launcher's own text (with the entry's number as
// its time), an unreadable or oversized minidump a note in the text.
CrashPayload assemble_crash_report(const CrashFiles& entry, const std::string& game_version,
                                   std::optional<std::uint32_t> exit_code);

}  // namespace qz
