// libFuzzer target for the strict readers of file lists and "state.json": any input must give a
// record or a "Failed to read JSON: " reason, never a crash, a hang or a leak; a state that reads
// must be written back to bytes that read as the same state; and the scanner must find exactly
// the texts well-formed that the JSON library finds well-formed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "format/json_scanner.h"
#include "format/state.h"
#include "format/strict_reader.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void require_reason(const qz::Error& error) {
  require(error.text.starts_with("Failed to read JSON: "));
  require(error.text.find(" at line ") != std::string::npos);
}

// Takes every token, so that a scan ends early only for malformed text.
class TakeAll final : public qz::JsonHandler {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool unsigned_integer(std::uint64_t) override { return true; }
  bool other_number(std::string_view) override { return true; }
  bool string(std::string&) override { return true; }
  bool key(std::string&) override { return true; }
  bool begin_object() override { return true; }
  bool end_object() override { return true; }
  bool begin_array() override { return true; }
  bool end_array() override { return true; }
};

// The library's verdict. It also refuses numbers too large for a double, which are well-formed
// JSON; for those no verdict is given.
struct LibraryVerdict : nlohmann::json_sax<nlohmann::json> {
  bool out_of_range = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    out_of_range = e.id == 406;
    return false;
  }
};

bool scans(std::string_view text) {
  TakeAll all;
  return !qz::scan_json(text, all).has_value();
}

void compare_with_library(std::string_view input) {
  // A NUL byte is never part of JSON, but the library takes it for the end of the text.
  const auto nul = input.find('\0');
  if (nul != std::string_view::npos) require(!scans(input));
  const bool scanned = scans(input.substr(0, nul));
  LibraryVerdict library;
  const bool parsed = nlohmann::json::sax_parse(input.begin(), input.end(), &library);
  if (!library.out_of_range) require(scanned == parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  compare_with_library(input);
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
