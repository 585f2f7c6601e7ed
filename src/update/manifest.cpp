#include "update/manifest.h"

#include "update/strict_reader.h"

namespace qz {

Result<Manifest> read_manifest(HttpReply& body) {
  auto text = read_whole_body(body);
  if (!text.has_value()) return text.error();
  return parse_manifest(*text);
}

}  // namespace qz
