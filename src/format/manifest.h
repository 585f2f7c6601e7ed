// The file list that the server publishes ("manifest.json", "hd-manifest.json"): what a set of
// game files should be. The launcher only reads it; the publisher writes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
  // Each top-level "signature" member as read, in compact JSON (list_signature.h). The list is
  // read as if they were absent; only a launcher built with list keys looks at them.
  std::vector<std::string> signatures = {};
  // Each top-level "key_statement" member as read, the same way (key_statement.h).
  std::vector<std::string> key_statements = {};
};

}  // namespace qz
