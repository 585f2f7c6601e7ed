#include "format/manifest_json.h"

#include "format/json_text.h"

namespace qz {

std::string manifest_json(const Manifest& manifest, const std::optional<ListSignature>& signature) {
  std::string out = R"({"version":)";
  append_json_string(out, manifest.version);
  out += R"(,"files":[)";
  bool first = true;
  for (const Entry& entry : manifest.files) {
    if (!first) out += ',';
    first = false;
    out += R"({"path":)";
    append_json_string(out, entry.path);
    out += R"(,"size":)";
    append_number(out, entry.size);
    out += R"(,"sha256":)";
    append_json_string(out, entry.sha256);
    out += '}';
  }
  out += ']';
  if (signature) out += R"(,"signature":)" + signature_json(*signature);
  out += '}';
  return out;
}

}  // namespace qz
