// A minidump compressed for upload: gzip (DEFLATE level 9; no name, modification time 0, extra
// flags 2, operating system 255), read in 65,536-byte pieces and never held whole in memory.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace qz {

// The largest compressed dump that is sent.
inline constexpr std::size_t MAX_DUMP_GZIP_BYTES = 8'388'608;
inline constexpr std::size_t DUMP_READ_BYTES = 65'536;

// The gzip form of the file, or nothing when the file cannot be opened or read, or when the
// compressed form grows longer than max_output (compression stops as soon as it does).
std::optional<std::string> gzip_file(const std::string& path,
                                     std::size_t max_output = MAX_DUMP_GZIP_BYTES);

}  // namespace qz
