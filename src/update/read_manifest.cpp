#include "update/read_manifest.h"

#include "format/strict_reader.h"

namespace qz {

Result<Manifest> read_manifest(HttpReply& body) {
  return parse_manifest(
      [&body](char* buffer, std::size_t size) { return body.read_body(buffer, size); });
}

}  // namespace qz
