#include "update/state.h"

#include <nlohmann/json.hpp>

#include "platform/fs.h"
#include "update/strict_reader.h"

namespace qz {
namespace {

// A JSON string: quotation mark, backslash and control characters escaped, "/" and every other
// character as its UTF-8 bytes. Paths and digests come from parsed JSON and are valid UTF-8;
// anything else would be replaced rather than thrown about.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

State load_state(const std::string& install_dir) {
  auto text = platform::read_file(platform::join(install_dir, "state.json"));
  if (!text.has_value()) return {};
  auto state = parse_state(*text);
  if (!state.has_value()) return {};
  return std::move(*state);
}

std::string state_json(const State& state) {
  std::string out = R"({"files":{)";
  bool first = true;
  for (const auto& [path, known] : state) {
    if (!first) out += ',';
    first = false;
    out += json_string(path);
    out += R"(:{"size":)" + std::to_string(known.size);
    out += R"(,"modified":)" + std::to_string(known.modified);
    out += R"(,"sha256":)" + json_string(known.sha256) + '}';
  }
  return out + "}}";
}

void save_state(const std::string& install_dir, const State& state) {
  static_cast<void>(
      platform::write_file(platform::join(install_dir, "state.json"), state_json(state)));
}

void write_version(const std::string& install_dir, const std::string& version) {
  static_cast<void>(platform::write_file(platform::join(install_dir, "version.txt"), version));
}

}  // namespace qz
