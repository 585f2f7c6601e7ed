#include "format/state.h"

#include <string_view>

#include "format/json_text.h"

namespace qz {
namespace {

constexpr std::string_view STATE_START = R"({"files":{)";
constexpr std::string_view STATE_END = "}}";

// The path as a JSON string, a colon and the record.
void append_record(std::string& out, const std::string& path, const Known& known) {
  append_json_string(out, path);
  out += R"(:{"size":)";
  append_number(out, known.size);
  out += R"(,"modified":)";
  append_number(out, known.modified);
  out += R"(,"sha256":)";
  append_json_string(out, known.sha256);
  out += '}';
}

}  // namespace

std::string state_json(const State& state) {
  std::string text(STATE_START);
  bool first = true;
  for (const auto& [path, known] : state) {
    if (!first) text += ',';
    first = false;
    append_record(text, path, known);
  }
  text += STATE_END;
  return text;
}

}  // namespace qz
