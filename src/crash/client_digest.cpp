/*
 * Reads state.json whole and follows three member names down from the root, so only the objects on
 * that path need the expected shape.
 */
#include "crash/client_digest.h"

#include <nlohmann/json.hpp>

#include "platform/fs.h"

namespace qz {

std::string read_client_digest(const std::string& install_dir) {
  auto bytes = platform::read_file(platform::join(install_dir, "state.json"));
  if (!bytes.has_value()) return "";
  try {
    const auto state = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    const nlohmann::json* node = &state;
    for (const char* member : {"files", "client/corvale-mw2.exe", "sha256"}) {
      // A failed parse yields a discarded value instead of throwing; that is not an object, so the
      // first pass ends here.
      if (!node->is_object()) return "";
      const auto found = node->find(member);
      if (found == node->end()) return "";
      node = &*found;
    }
    return node->is_string() ? node->get<std::string>() : "";
  } catch (const nlohmann::json::exception&) {
    return "";
  }
}

}  // namespace qz
