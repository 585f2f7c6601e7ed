#include "format/state.h"

#include <iterator>
#include <string_view>

#include "format/json_text.h"
#include "format/strict_reader.h"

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
  return StateText(state).text();
}

StateText::StateText() {
  format();
}

StateText::StateText(const State& state) {
  for (const auto& [path, known] : state)
    records_.emplace_hint(records_.end(), path, Placed{known});
  format();
}

Result<StateText> StateText::read(const JsonSource& source) {
  StateText state;
  auto read = read_state_records(source, [&state](const std::string& path, const Known& known) {
    // Records come in path order when the launcher wrote them: the end is the place to look. A
    // path read twice keeps its later record.
    state.records_.insert_or_assign(state.records_.end(), path, Placed{known});
  });
  if (!read.has_value()) return read.error();
  state.format();
  return state;
}

void StateText::format() {
  text_.assign(STATE_START);
  bool first = true;
  for (auto& [path, placed] : records_) {
    if (!first) text_ += ',';
    first = false;
    placed.at = text_.size();
    append_record(text_, path, placed.known);
  }
  text_ += STATE_END;
}

void StateText::change_for(const std::string& path, const Known& known, Change& change) const {
  change.inserted.clear();
  const auto old = records_.find(path);
  if (old != records_.end()) {
    // The old record's length, from the record itself: one record is formatted, not the text.
    append_record(change.inserted, path, old->second.known);
    change.at = old->second.at;
    change.removed = change.inserted.size();
    change.inserted.clear();
    append_record(change.inserted, path, known);
    return;
  }
  change.removed = 0;
  const auto next = records_.upper_bound(path);
  if (next == records_.end()) {
    // Last: after a comma, before the closing brackets.
    change.at = text_.size() - STATE_END.size();
    if (!records_.empty()) change.inserted += ',';
    append_record(change.inserted, path, known);
  } else {
    // Before the next record, which keeps its bytes.
    change.at = next->second.at;
    append_record(change.inserted, path, known);
    change.inserted += ',';
  }
}

void StateText::store(const std::string& path, const Known& known, const Change& change) {
  text_.replace(change.at, change.removed, change.inserted);
  auto [record, added] = records_.insert_or_assign(path, Placed{known, change.at});
  if (added && std::next(record) == records_.end() && records_.size() > 1) {
    record->second.at += 1;  // after the comma
  }
  const auto moved = static_cast<std::ptrdiff_t>(change.inserted.size()) -
                     static_cast<std::ptrdiff_t>(change.removed);
  if (moved == 0) return;
  for (auto later = std::next(record); later != records_.end(); ++later) {
    later->second.at =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(later->second.at) + moved);
  }
}

}  // namespace qz
