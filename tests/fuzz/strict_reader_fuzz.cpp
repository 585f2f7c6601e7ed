// libFuzzer target for the strict readers of file lists and "state.json": any input must give a
// record or a "Failed to read JSON: " reason, never a crash, a hang or a leak; a state that reads
// must be written back to bytes that read as the same state.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/state.h"
#include "update/strict_reader.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void require_reason(const qz::Error& error) {
  require(error.text.starts_with("Failed to read JSON: "));
  require(error.text.find(" at line ") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto manifest = qz::parse_manifest(input);
  if (!manifest.has_value()) require_reason(manifest.error());
  auto state = qz::parse_state(input);
  if (!state.has_value()) {
    require_reason(state.error());
    return 0;
  }
  auto again = qz::parse_state(qz::state_json(*state));
  require(again.has_value() && *again == *state);
  return 0;
}
