// The file list that the server publishes ("manifest.json", "hd-manifest.json"): what a set of
// game files should be. It is only ever read, never stored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "server/http.h"

namespace qz {

// One file of a file list.
struct Entry {
  std::string path;  // relative to the install folder, "/" or "\" between folder names
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits; compared byte for byte
  bool operator==(const Entry&) const = default;
};

struct Manifest {
  std::string version;       // free text chosen by the server
  std::vector<Entry> files;  // in the order in which they are checked and fetched
};

// Reads a reply body to its end as a file list, strictly (see strict_reader.h), as it arrives:
// memory follows the entries, not the length of the body.
// Error: "Failed to read JSON: " + the fault with its line and column, or the body's read error.
Result<Manifest> read_manifest(HttpReply& body);

}  // namespace qz
