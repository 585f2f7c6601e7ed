// "list-serial.txt" in the install folder: the highest serial of a signed file list that this
// launcher has accepted, so that a list seen before cannot be served again in place of a newer
// one. A launcher built with root keys keeps the epoch of the key statement beside it, in the same
// file, so that both change in one replacement. One of the launcher's own files, never a game path.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"

namespace qz {

inline constexpr std::string_view LIST_SERIAL_FILE = "list-serial.txt";

// The serial kept, in decimal digits; none when the file is missing or holds anything else.
std::optional<std::uint64_t> load_list_serial(const std::string& install_dir,
                                              platform::FileSystem& files);

// Replaces the file whole (temporary name, flush, rename), so that a cut leaves the old serial or
// the new. Error: the first failure to write, flush or rename.
Result<void> save_list_serial(const std::string& install_dir, std::uint64_t serial,
                              platform::FileSystem& files);

// Where a launcher built with root keys stands: the highest epoch it accepted and the highest
// serial within that epoch.
struct ListPosition {
  std::uint64_t epoch = 0;
  std::uint64_t serial = 0;
  bool operator==(const ListPosition&) const = default;
};

// The position kept: "EPOCH SERIAL" in decimal digits, or a serial alone (kept by a launcher of
// one tier before: epoch 0); none when the file is missing or holds anything else.
std::optional<ListPosition> load_list_position(const std::string& install_dir,
                                               platform::FileSystem& files);

// Replaces the file whole, as save_list_serial. Error: the first failure.
Result<void> save_list_position(const std::string& install_dir, const ListPosition& position,
                                platform::FileSystem& files);

}  // namespace qz
