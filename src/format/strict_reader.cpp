#include "format/strict_reader.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "format/json_scanner.h"
#include "format/json_text.h"

namespace qz {
namespace {

constexpr std::size_t MAX_NESTING = 128;
// A signature takes about 200 bytes and a key statement at most some 2,500; a longer member is
// kept cut short, which no reader of signatures or statements takes for well-formed JSON.
constexpr std::size_t MAX_SIGNATURE_TEXT = 4096;
constexpr std::string_view SIGNATURE_MEMBER = "signature";
constexpr std::string_view KEY_STATEMENT_MEMBER = "key_statement";

// What a value at some place of the document must be.
enum class Shape { Text, Count, Manifest, Entry, EntryList, State, Known, KnownMap, Ignored };

struct Field {
  std::string_view name;
  Shape shape;
};

constexpr Field MANIFEST_FIELDS[] = {{"version", Shape::Text}, {"files", Shape::EntryList}};
constexpr Field ENTRY_FIELDS[] = {
    {"path", Shape::Text}, {"size", Shape::Count}, {"sha256", Shape::Text}};
constexpr Field STATE_FIELDS[] = {{"files", Shape::KnownMap}};
constexpr Field KNOWN_FIELDS[] = {
    {"size", Shape::Count}, {"modified", Shape::Count}, {"sha256", Shape::Text}};

// The fields of a record shape; empty for the other shapes.
std::span<const Field> fields_of(Shape shape) {
  switch (shape) {
    case Shape::Manifest:
      return MANIFEST_FIELDS;
    case Shape::Entry:
      return ENTRY_FIELDS;
    case Shape::State:
      return STATE_FIELDS;
    case Shape::Known:
      return KNOWN_FIELDS;
    default:
      return {};
  }
}

std::string expected_text(Shape shape) {
  switch (shape) {
    case Shape::Text:
      return "a string";
    case Shape::Count:
      return "an integer from 0 to 18446744073709551615";
    case Shape::Manifest:
      return "a file list";
    case Shape::Entry:
      return "a file entry";
    case Shape::State:
      return "a state record";
    case Shape::Known:
      return "a file record";
    case Shape::EntryList:
      return "a sequence of file entries";
    case Shape::KnownMap:
      return "a map of file records";
    case Shape::Ignored:
      break;
  }
  return "any value";
}

// A record, list or map being read, or a skipped value's container.
struct Frame {
  static constexpr int NO_FIELD = -1;
  static constexpr int UNKNOWN_FIELD = -2;

  Shape shape;
  bool array_form;
  int field = NO_FIELD;    // object form: the field whose value comes next
  unsigned seen = 0;       // object form: one bit per field read
  std::size_t values = 0;  // array form: values read
};

// Takes the scanner's tokens and builds the record of the top shape, refusing whatever breaks
// the rules. A token that it refuses stops the scan with the fault kept.
class Reader final : public JsonHandler {
 public:
  explicit Reader(Shape top, const StateRecordTaker* take = nullptr,
                  const ManifestLimits* limits = nullptr)
      : top_(top), take_(take), limits_(limits) {}

  Manifest manifest;
  State state;

  // Reads the whole text (a text or a source); the record of the top shape is then in manifest
  // or state.
  template <class Text>
  Result<void> read(const Text& json) {
    const auto stop =
        scan_json(json, *this, limits_ ? JsonLimits{limits_->bytes, limits_->token} : JsonLimits{});
    if (!stop) return ok();
    if (stop->read_failure) return *stop->read_failure;
    const std::string& what = stop->syntax_fault.empty() ? fault_ : stop->syntax_fault;
    return Error{"Failed to read JSON: " + what + " at line " + std::to_string(stop->line) +
                 " column " + std::to_string(stop->column)};
  }

  bool null() override {
    capture_scalar("null");
    return scalar("null");
  }
  bool boolean(bool value) override {
    capture_scalar(value ? "true" : "false");
    return scalar(value ? "boolean `true`" : "boolean `false`");
  }
  bool unsigned_integer(std::uint64_t value) override {
    if (capturing()) {
      std::string text;
      append_number(text, value);
      capture_scalar(text);
    }
    Shape want;
    if (!next_shape(want)) return false;
    if (want == Shape::Count)
      store_count(value);
    else if (want != Shape::Ignored)
      return wrong_type("integer `" + std::to_string(value) + "`", want);
    return value_done();
  }
  bool other_number(std::string_view text) override {
    capture_scalar(text);
    return scalar("number `" + std::string(text) + "`");
  }
  bool string(std::string& value) override {
    if (capturing()) {
      std::string text;
      append_json_string(text, value);
      capture_scalar(text);
    }
    Shape want;
    if (!next_shape(want)) return false;
    if (want == Shape::Text)
      store_text(value);
    else if (want != Shape::Ignored)
      return wrong_type("a string", want);
    return value_done();
  }
  bool begin_object() override {
    capture_open('{');
    return open(false);
  }
  bool begin_array() override {
    capture_open('[');
    return open(true);
  }
  bool end_object() override {
    capture_close('}');
    return close();
  }
  bool end_array() override {
    capture_close(']');
    return close();
  }

  bool key(std::string& name) override {
    Frame& frame = stack_.back();
    if (capturing()) {
      std::string text;
      append_json_string(text, name);
      capture_scalar(text + ':');
    } else if (stack_.size() == 1 && frame.shape == Shape::Manifest && !frame.array_form &&
               (name == SIGNATURE_MEMBER || name == KEY_STATEMENT_MEMBER)) {
      capture_into_ = name == SIGNATURE_MEMBER ? &manifest.signatures : &manifest.key_statements;
      capture_into_->emplace_back();
      capture_start_ = true;
    }
    if (frame.shape == Shape::KnownMap) {
      path_.assign(name);  // a copy: the scanner's buffer keeps its room for the next string
      return true;
    }
    if (frame.shape == Shape::Ignored) return true;
    const auto fields = fields_of(frame.shape);
    frame.field = Frame::UNKNOWN_FIELD;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != name) continue;
      if (frame.seen & (1u << i)) return fail("duplicate field `" + name + "`");
      frame.field = static_cast<int>(i);
    }
    return true;
  }

 private:
  bool fail(std::string text) {
    fault_ = std::move(text);
    return false;
  }

  bool wrong_type(const std::string& found, Shape want) {
    return fail("invalid type: " + found + ", expected " + expected_text(want));
  }

  // A value that is never stored: fine only where anything is skipped.
  bool scalar(const std::string& found) {
    Shape want;
    if (!next_shape(want)) return false;
    if (want != Shape::Ignored) return wrong_type(found, want);
    return value_done();
  }

  // The shape that the next value must have, from the innermost open container.
  bool next_shape(Shape& want) {
    if (stack_.empty()) {
      want = top_;
      return true;
    }
    const Frame& frame = stack_.back();
    switch (frame.shape) {
      case Shape::EntryList:
        want = Shape::Entry;
        return true;
      case Shape::KnownMap:
        want = Shape::Known;
        return true;
      case Shape::Ignored:
        want = Shape::Ignored;
        return true;
      default:
        break;
    }
    const auto fields = fields_of(frame.shape);
    if (frame.array_form) {
      if (frame.values >= fields.size()) {
        return fail("invalid length, expected " + std::to_string(fields.size()) + " values");
      }
      want = fields[frame.values].shape;
    } else {
      want =
          frame.field >= 0 ? fields[static_cast<std::size_t>(frame.field)].shape : Shape::Ignored;
    }
    return true;
  }

  bool open(bool is_array) {
    Shape want;
    if (!next_shape(want)) return false;
    if (stack_.size() >= MAX_NESTING) return fail("recursion limit exceeded");
    const bool takes_array =
        want == Shape::EntryList || !fields_of(want).empty() || want == Shape::Ignored;
    const bool takes_object =
        want == Shape::KnownMap || !fields_of(want).empty() || want == Shape::Ignored;
    if (is_array ? !takes_array : !takes_object) {
      return wrong_type(is_array ? "sequence" : "map", want);
    }
    if (want == Shape::Entry) entry_ = Entry{};
    if (want == Shape::Known) {
      known_.size = known_.modified = 0;
      known_.sha256.clear();  // keeps its room when the record was only handed over
    }
    stack_.push_back(Frame{want, is_array});
    return true;
  }

  bool close() {
    const Frame frame = stack_.back();
    stack_.pop_back();
    const auto fields = fields_of(frame.shape);
    if (frame.array_form && !fields.empty() && frame.values < fields.size()) {
      return fail("invalid length " + std::to_string(frame.values) + ", expected " +
                  std::to_string(fields.size()) + " values");
    }
    if (!frame.array_form) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!(frame.seen & (1u << i))) {
          return fail("missing field `" + std::string(fields[i].name) + "`");
        }
      }
    }
    if (frame.shape == Shape::Entry) {
      if (limits_ && manifest.files.size() >= limits_->files) {
        return fail("more than the " + std::to_string(limits_->files) + " files allowed");
      }
      manifest.files.push_back(std::move(entry_));
    }
    // Records usually come in the order that the launcher writes: the end is the place to look.
    if (frame.shape == Shape::Known) {
      if (take_ != nullptr)
        (*take_)(path_, known_);
      else
        state.insert_or_assign(state.end(), std::move(path_), std::move(known_));
    }
    return value_done();
  }

  // Marks the field of the innermost record as read.
  bool value_done() {
    if (stack_.empty()) return true;
    Frame& frame = stack_.back();
    if (frame.array_form) {
      ++frame.values;
    } else if (frame.field >= 0) {
      frame.seen |= 1u << frame.field;
    }
    frame.field = Frame::NO_FIELD;
    return true;
  }

  // The field being read: the key in object form, the position in array form.
  std::size_t field_index() const {
    const Frame& frame = stack_.back();
    return frame.array_form ? frame.values : static_cast<std::size_t>(frame.field);
  }

  // Copies the text: the scanner's buffer keeps its room, and the copy gets its length's.
  void store_text(const std::string& value) {
    const Frame& frame = stack_.back();
    const std::size_t field = field_index();
    if (frame.shape == Shape::Manifest)
      manifest.version.assign(value);
    else if (frame.shape == Shape::Entry)
      (field == 0 ? entry_.path : entry_.sha256).assign(value);
    else if (frame.shape == Shape::Known)
      known_.sha256.assign(value);
  }

  void store_count(std::uint64_t value) {
    const Frame& frame = stack_.back();
    if (frame.shape == Shape::Entry)
      entry_.size = value;
    else if (frame.shape == Shape::Known)
      (field_index() == 0 ? known_.size : known_.modified) = value;
  }

  // A top-level "signature" or "key_statement" member of a list is copied token by token into the
  // last of manifest.signatures or manifest.key_statements, as compact JSON; the reading rules skip
  // it like any other member.
  bool capturing() const { return capture_start_ || capture_depth_ > 0; }

  // Appends a token's text, with the comma that separates it from the value before.
  void capture_text(std::string_view text) {
    std::string& out = capture_into_->back();
    if (out.size() > MAX_SIGNATURE_TEXT) return;
    if (!out.empty() && out.back() != '{' && out.back() != '[' && out.back() != ':') out += ',';
    out += text;
  }

  // A scalar, or a member name with its colon.
  void capture_scalar(std::string_view text) {
    if (!capturing()) return;
    capture_text(text);
    capture_start_ = false;
  }

  void capture_open(char bracket) {
    if (!capturing()) return;
    capture_text(std::string_view(&bracket, 1));
    capture_start_ = false;
    ++capture_depth_;
  }

  void capture_close(char bracket) {
    if (capture_depth_ == 0) return;
    std::string& out = capture_into_->back();
    if (out.size() <= MAX_SIGNATURE_TEXT) out += bracket;
    --capture_depth_;
  }

  Shape top_;
  const StateRecordTaker* take_;  // when set, records go there instead of into state
  const ManifestLimits* limits_;  // when set, the ceilings of a file list
  std::vector<Frame> stack_;
  Entry entry_;
  Known known_;
  std::string path_;
  std::string fault_;
  std::vector<std::string>* capture_into_ = nullptr;  // where the member being copied goes
  bool capture_start_ = false;                        // the next value is a copied member's
  std::size_t capture_depth_ = 0;  // containers open inside the member being copied
};

template <class Text>
Result<Manifest> read_manifest_text(const Text& json, const ManifestLimits& limits) {
  Reader reader(Shape::Manifest, nullptr, &limits);
  auto read = reader.read(json);
  if (!read.has_value()) return read.error();
  return std::move(reader.manifest);
}

template <class Text>
Result<State> read_state_text(const Text& json) {
  Reader reader(Shape::State);
  auto read = reader.read(json);
  if (!read.has_value()) return read.error();
  return std::move(reader.state);
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view json, const ManifestLimits& limits) {
  return read_manifest_text(json, limits);
}

Result<Manifest> parse_manifest(const JsonSource& source, const ManifestLimits& limits) {
  return read_manifest_text(source, limits);
}

Result<State> parse_state(std::string_view json) {
  return read_state_text(json);
}

Result<State> parse_state(const JsonSource& source) {
  return read_state_text(source);
}

Result<void> read_state_records(const JsonSource& source, const StateRecordTaker& take) {
  Reader reader(Shape::State, &take);
  return reader.read(source);
}

}  // namespace qz
