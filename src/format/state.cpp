#include "format/state.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "format/strict_reader.h"
#include "platform/fs.h"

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

void append_state_json(std::string& out, const State& state) {
  out += STATE_START;
  bool first = true;
  for (const auto& [path, known] : state) {
    if (!first) out += ',';
    first = false;
    append_record(out, path, known);
  }
  out += STATE_END;
}

std::string state_path(const std::string& install_dir) {
  return platform::join(install_dir, "state.json");
}

}  // namespace

State load_state(const std::string& install_dir) {
  auto file = platform::File::open_read(state_path(install_dir));
  if (!file.has_value()) return {};
  // Read as it is parsed: only the records are held, not the whole text as well.
  auto state =
      parse_state([&file](char* buffer, std::size_t size) { return file->read(buffer, size); });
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
  ignore_failure(platform::overwrite_file(state_path(install_dir), text));
}

StateFile::StateFile(std::string install_dir) : file_(state_path(install_dir)) {
  auto bytes = platform::read_file(file_);
  if (bytes.has_value()) {
    if (auto state = parse_state(*bytes); state.has_value()) state_ = std::move(*state);
  }
  append_state_json(text_, state_);
  if (bytes.has_value()) {
    // What the file already holds need not be written again (white space or duplicates in it
    // differ from the one form, and are rewritten).
    on_disk_ = static_cast<std::size_t>(
        std::mismatch(text_.begin(), text_.end(), bytes->begin(), bytes->end()).first -
        text_.begin());
  }
}

std::size_t StateFile::offset_of(State::const_iterator record) {
  std::size_t offset = text_.size() - STATE_END.size();
  for (auto later = state_.cend(); later != std::next(record);) {
    --later;
    scratch_.clear();
    append_record(scratch_, later->first, later->second);
    offset -= scratch_.size() + 1;  // the record and the comma before it
  }
  scratch_.clear();
  append_record(scratch_, record->first, record->second);
  return offset - scratch_.size();
}

void StateFile::store(const std::string& path, const Known& known) {
  std::size_t changed;  // the first byte of text_ that the new record changes
  if (const auto old = state_.find(path); old != state_.end()) {
    const std::size_t start = offset_of(old);  // leaves the old record in scratch_
    const std::size_t old_size = scratch_.size();
    old->second = known;
    scratch_.clear();
    append_record(scratch_, path, known);
    text_.replace(start, old_size, scratch_);
    changed = start;
  } else {
    const auto added = state_.emplace(path, known).first;
    const bool last = std::next(added) == state_.end();
    std::size_t start;
    if (last) {
      start = text_.size() - STATE_END.size();
    } else {
      // Before the next record, which keeps its bytes.
      start = offset_of(std::next(added));
    }
    scratch_.clear();
    append_record(scratch_, path, known);
    if (state_.size() > 1) {
      if (last)
        scratch_.insert(scratch_.begin(), ',');
      else
        scratch_ += ',';
    }
    text_.insert(start, scratch_);
    changed = start;
  }
  const bool written =
      platform::overwrite_file(file_, text_, std::min(changed, on_disk_)).has_value();
  // After a failure nothing is known: the file may be gone, and the next write is whole.
  on_disk_ = written ? text_.size() : 0;
}

void write_version(const std::string& install_dir, const std::string& version) {
  ignore_failure(platform::write_file(platform::join(install_dir, "version.txt"), version));
}

}  // namespace qz
