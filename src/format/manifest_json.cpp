#include "format/manifest_json.h"

#include "format/json_text.h"

namespace qz {
namespace {

// What an entry takes besides its path: the names, the size, the digest and the punctuation.
constexpr std::size_t ENTRY_ROOM = 120;

}  // namespace

std::string manifest_json(const Manifest& manifest, const std::optional<ListSignature>& signature,
                          const KeyStatement* statement) {
  std::string out;
  // Room for the whole text at once: a list of 100,000 files is some 12 MB, and growing by
  // doubling would hold up to twice that for a moment.
  std::size_t room = manifest.version.size() + 64;
  for (const Entry& entry : manifest.files) room += entry.path.size() + ENTRY_ROOM;
  out.reserve(room);
  out = R"({"version":)";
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
  if (statement) out += R"(,"key_statement":)" + key_statement_json(*statement);
  if (signature) out += R"(,"signature":)" + signature_json(*signature);
  out += '}';
  return out;
}

}  // namespace qz
