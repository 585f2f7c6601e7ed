#include "update/state.h"

#include <charconv>
#include <string_view>

#include "platform/fs.h"
#include "update/strict_reader.h"

namespace qz {
namespace {

// Appends text as a JSON string: quotation mark and backslash escaped, control characters as \b
// \t \n \f \r or \u00xx, "/" and every other byte as it is (paths and digests come from parsed
// JSON and are valid UTF-8). Written by hand: state.json is rewritten after every installed file,
// so for a large install this runs millions of times.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  static constexpr std::string_view SHORT_CONTROLS = "\b\t\n\f\r";
  static constexpr std::string_view SHORT_LETTERS = "btnfr";
  out += '"';
  std::size_t plain = 0;  // where the bytes not yet appended begin
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    out += '\\';
    if (byte >= 0x20) {
      out += c;  // a quotation mark or a backslash
    } else if (const auto known = SHORT_CONTROLS.find(c); known != std::string_view::npos) {
      out += SHORT_LETTERS[known];
    } else {
      out += "u00";
      out += HEX[byte >> 4];
      out += HEX[byte & 15];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_state_json(std::string& out, const State& state) {
  out += R"({"files":{)";
  bool first = true;
  for (const auto& [path, known] : state) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, path);
    out += R"(:{"size":)";
    append_number(out, known.size);
    out += R"(,"modified":)";
    append_number(out, known.modified);
    out += R"(,"sha256":)";
    append_json_string(out, known.sha256);
    out += '}';
  }
  out += "}}";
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
  std::string out;
  append_state_json(out, state);
  return out;
}

void save_state(const std::string& install_dir, const State& state) {
  // Written after every installed file: one buffer for the process spares a large install the
  // fresh memory of each new text.
  static std::string text;
  text.clear();
  append_state_json(text, state);
  static_cast<void>(platform::overwrite_file(platform::join(install_dir, "state.json"), text));
}

void write_version(const std::string& install_dir, const std::string& version) {
  static_cast<void>(platform::write_file(platform::join(install_dir, "version.txt"), version));
}

}  // namespace qz
