// A file list read straight from the server's reply.
#pragma once
#include "base/result.h"
#include "format/manifest.h"
#include "server/http.h"

namespace qz {

// Reads a reply body to its end as a file list, strictly (see strict_reader.h), as it arrives:
// memory follows the entries, not the length of the body.
// Error: "Failed to read JSON: " + the fault with its line and column, or the body's read error.
Result<Manifest> read_manifest(HttpReply& body);

}  // namespace qz
