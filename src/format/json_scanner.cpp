#include "format/json_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/text.h"

namespace qz {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "'x'" for a printable ASCII byte, else its code.
std::string describe_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  return "byte " + std::to_string(byte);
}

// The bytes without an unfinished UTF-8 sequence at their end, one that the end of a piece of the
// text may have cut: held back, it is checked whole with the next piece.
std::size_t whole_characters(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

// How many bytes at the front of bytes may stand in a string as they are: up to the first quotation
// mark, backslash or control character. high: whether one of those bytes is 0x80 or above (only
// then must the run be checked as UTF-8). Eight bytes are tested at a time: strings are most of a
// file list's text.
std::size_t plain_run(std::string_view bytes, bool& high) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t TOPS = 0x8080808080808080;
  // The top bit of each byte of v that is zero; the lowest one marked is exact (a borrow only
  // goes upwards, from a byte that is zero itself).
  const auto zero_bytes = [](std::uint64_t v) { return (v - ONES) & ~v & TOPS; };
  std::size_t at = 0;
  std::uint64_t tops = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; bytes.size() - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, 8);
      const std::uint64_t stops = zero_bytes(word ^ ('"' * ONES)) |
                                  zero_bytes(word ^ ('\\' * ONES)) |
                                  ((word - 0x20 * ONES) & ~word & TOPS);  // below 0x20
      if (stops != 0) {
        const std::size_t plain = static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        tops |= word & TOPS & ((std::uint64_t{1} << (8 * plain)) - 1);
        high = tops != 0;
        return at + plain;
      }
      tops |= word & TOPS;
    }
  }
  high = tops != 0;
  for (; at < bytes.size(); ++at) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    high = high || c >= 0x80;
  }
  return at;
}

class Scanner {
 public:
  Scanner(std::string_view text, const JsonSource* source, JsonHandler& handler,
          const JsonLimits& limits)
      : text_(text), source_(source), handler_(handler), limits_(limits) {
    if (text_.size() > limits_.text) {
      text_ = text_.substr(0, limits_.text);
      too_long_ = true;
    }
  }

  std::optional<JsonStop> scan() {
    auto stop = run();
    const bool cut = too_long_;  // the scan met the ceiling
    drain();
    if (read_failure_) return JsonStop{"", 0, 1, 0, std::move(read_failure_)};
    // A text cut at its ceiling is refused there, unless a fault came before it.
    if (cut && (!stop || stop->offset >= base_ + text_.size())) {
      return stop_at(
          "the text is longer than the " + std::to_string(limits_.text) + " bytes allowed",
          text_.size());
    }
    return stop;
  }

 private:
  static constexpr std::size_t PIECE = 65536;
  static constexpr std::size_t NO_MARK = std::string_view::npos;

  std::optional<JsonStop> run() {
    enum class Next { Value, FirstValue, FirstKey, Key, AfterValue } next = Next::Value;
    for (;;) {
      skip_white_space();
      switch (next) {
        case Next::FirstValue:
          if (peek() == ']') {
            if (auto stop = close_container()) return stop;
            next = Next::AfterValue;
            continue;
          }
          [[fallthrough]];
        case Next::Value: {
          if (at_end()) return fault("unexpected end of input; expected a value");
          const char c = text_[at_];
          if (c == '{' || c == '[') {
            ++at_;
            open_.push_back(c);
            if (!(c == '{' ? handler_.begin_object() : handler_.begin_array())) return stopped();
            next = c == '{' ? Next::FirstKey : Next::FirstValue;
            continue;
          }
          if (auto stop = scalar()) return stop;
          next = Next::AfterValue;
          continue;
        }
        case Next::FirstKey:
          if (peek() == '}') {
            if (auto stop = close_container()) return stop;
            next = Next::AfterValue;
            continue;
          }
          [[fallthrough]];
        case Next::Key: {
          if (peek() != '"') return unexpected("a member name in quotation marks");
          ++at_;
          if (auto stop = string_body()) return stop;
          if (!handler_.key(string_)) return stopped();
          skip_white_space();
          if (peek() != ':') return unexpected("':'");
          ++at_;
          next = Next::Value;
          continue;
        }
        case Next::AfterValue: {
          if (open_.empty()) {
            if (!at_end()) return unexpected("the end of the text");
            return std::nullopt;
          }
          const bool in_object = open_.back() == '{';
          const char c = peek();
          if (c == ',') {
            ++at_;
            next = in_object ? Next::Key : Next::Value;
          } else if (c == (in_object ? '}' : ']')) {
            if (auto stop = close_container()) return stop;
          } else {
            return unexpected(in_object ? "',' or '}'" : "',' or ']'");
          }
          continue;
        }
      }
    }
  }

  // Takes the next piece from the source into the window, keeping the bytes from at_ (or from
  // the mark, when one is set) and forgetting those before them. False at the end of the text.
  bool refill() {
    if (source_ == nullptr || ended_) return false;
    const std::size_t keep = std::min(at_, mark_);
    const std::string_view gone = text_.substr(0, keep);
    if (gone.find('\n') != std::string_view::npos) {  // compact text has none
      lines_before_ += static_cast<std::size_t>(std::count(gone.begin(), gone.end(), '\n'));
      line_start_ = base_ + gone.rfind('\n') + 1;
    }
    const std::size_t held = text_.size() - keep;
    if (held > 0) std::memmove(buffer_.get(), text_.data() + keep, held);
    text_ = std::string_view(buffer_.get(), held);
    base_ += keep;
    at_ -= keep;
    if (mark_ != NO_MARK) mark_ -= keep;
    make_room(held + PIECE);
    auto got = (*source_)(buffer_.get() + held, PIECE);
    const std::size_t read = got.has_value() ? *got : 0;
    text_ = std::string_view(
        buffer_.get(), held + std::min(read, limits_.text - std::min(limits_.text, base_ + held)));
    if (!got.has_value()) read_failure_ = std::move(got).error();
    ended_ = !got.has_value() || read == 0 || past_ceiling(base_ + held + read);
    return text_.size() > held;
  }

  // A window buffer of at least size bytes that keeps the window's bytes; its new room is not
  // cleared, since the source writes it before anything reads it.
  void make_room(std::size_t size) {
    if (size <= room_) return;
    const std::size_t room = std::max(size, 2 * room_);
    auto larger = std::make_unique_for_overwrite<char[]>(room);
    if (!text_.empty()) std::memcpy(larger.get(), text_.data(), text_.size());
    buffer_ = std::move(larger);
    room_ = room;
    text_ = std::string_view(buffer_.get(), text_.size());
  }

  // Reads what the source has left, after a scan that ended early, up to the text ceiling. The
  // window stays as it is.
  void drain() {
    if (source_ == nullptr || ended_) return;
    std::size_t total = base_ + text_.size();
    std::string rest(PIECE, '\0');
    while (!ended_) {
      auto got = (*source_)(rest.data(), PIECE);
      if (!got.has_value()) read_failure_ = std::move(got).error();
      total += got.has_value() ? *got : 0;
      ended_ = !got.has_value() || *got == 0 || past_ceiling(total);
    }
  }

  // Notes a text found longer than its ceiling, which ends the reading.
  bool past_ceiling(std::size_t length) {
    too_long_ = too_long_ || length > limits_.text;
    return too_long_;
  }

  bool at_end() { return at_ == text_.size() && !refill(); }

  // Whether n bytes from at_ are there (when the text has them).
  bool have(std::size_t n) {
    while (text_.size() - at_ < n) {
      if (!refill()) return false;
    }
    return true;
  }

  // Takes the closing bracket of the innermost container.
  std::optional<JsonStop> close_container() {
    ++at_;
    const bool object = open_.back() == '{';
    open_.pop_back();
    return taken(object ? handler_.end_object() : handler_.end_array());
  }

  char peek() { return at_end() ? '\0' : text_[at_]; }

  void skip_white_space() {
    do {
      while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++at_;
      }
    } while (refill());
  }

  // A stop at a place of the window, with its line and column in the whole text.
  JsonStop stop_at(std::string what, std::size_t place) const {
    const std::string_view before = text_.substr(0, place);
    const auto last = before.rfind('\n');
    const std::size_t line_start = last == std::string_view::npos ? line_start_ : base_ + last + 1;
    const auto lines = lines_before_ + std::count(before.begin(), before.end(), '\n');
    return JsonStop{std::move(what), base_ + place, 1 + lines, base_ + place - line_start, {}};
  }

  std::optional<JsonStop> stopped() const { return stop_at("", at_); }
  // Goes on when the handler took the token.
  std::optional<JsonStop> taken(bool by_handler) const {
    if (by_handler) return std::nullopt;
    return stopped();
  }

  bool consume(std::string_view word) {
    if (!have(word.size()) || text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A fault at the byte just read (the offset counts it, as a column does; at the end of the
  // text there is none).
  std::optional<JsonStop> fault(std::string what) {
    return stop_at(std::move(what), at_end() ? at_ : at_ + 1);
  }

  std::optional<JsonStop> unexpected(const std::string& expected) {
    if (at_end()) return fault("unexpected end of input; expected " + expected);
    return fault("unexpected " + describe_byte(text_[at_]) + "; expected " + expected);
  }

  std::optional<JsonStop> scalar() {
    const char c = text_[at_];
    if (c == '"') {
      ++at_;
      if (auto stop = string_body()) return stop;
      return taken(handler_.string(string_));
    }
    if (c == '-' || is_digit(c)) return number();
    if (consume("true")) return taken(handler_.boolean(true));
    if (consume("false")) return taken(handler_.boolean(false));
    if (consume("null")) return taken(handler_.null());
    return unexpected("a value");
  }

  std::optional<JsonStop> number() {
    mark_ = at_;  // the number's text stays in the window while it is read
    const bool negative = peek() == '-';
    if (negative) ++at_;
    if (peek() == '0') {
      ++at_;
    } else if (is_digit(peek())) {
      if (auto stop = digits()) return stop;
    } else {
      return unexpected("a digit");
    }
    bool whole = true;
    if (peek() == '.') {
      ++at_;
      if (!is_digit(peek())) return unexpected("a digit after the decimal point");
      if (auto stop = digits()) return stop;
      whole = false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!is_digit(peek())) return unexpected("a digit in the exponent");
      if (auto stop = digits()) return stop;
      whole = false;
    }
    const std::string_view written = text_.substr(mark_, at_ - mark_);
    mark_ = NO_MARK;
    if (whole && !negative) {
      std::uint64_t value = 0;
      bool fits = true;
      for (const char digit : written) {
        const auto d = static_cast<std::uint64_t>(digit - '0');
        if (value > (UINT64_MAX - d) / 10) fits = false;
        value = value * 10 + d;
      }
      if (fits) return taken(handler_.unsigned_integer(value));
    }
    return taken(handler_.other_number(written));
  }

  // Takes a run of digits of the number that starts at the mark.
  std::optional<JsonStop> digits() {
    for (;;) {
      std::size_t end = at_;  // the digits that the window holds
      while (end < text_.size() && is_digit(text_[end])) ++end;
      if (end - mark_ > limits_.token) {
        at_ = mark_ + limits_.token;
        return too_long("a number");
      }
      at_ = end;
      if (at_ < text_.size() || !refill()) return std::nullopt;
    }
  }

  std::optional<JsonStop> too_long(const std::string& what) {
    return fault(what + " longer than the " + std::to_string(limits_.token) + " bytes allowed");
  }

  // Appends bytes of a string to string_; notes when they are not valid UTF-8 (only bytes of 0x80
  // and above, high, can make them so).
  void take(std::size_t from, std::size_t to, bool high, bool& invalid) {
    const std::string_view run = text_.substr(from, to - from);
    invalid = invalid || (high && !is_valid_utf8(run));
    string_.append(run);
  }

  // Reads a string after its opening quotation mark into string_. A fault in a run of plain
  // bytes is reported where the run ends, however many pieces of the text it spans.
  std::optional<JsonStop> string_body() {
    string_.clear();
    for (;;) {
      bool invalid = false;
      for (;;) {
        const std::size_t run_start = at_;
        bool high = false;
        at_ += plain_run(text_.substr(at_), high);
        if (at_ < text_.size()) {
          take(run_start, at_, high, invalid);
          break;
        }
        const std::size_t whole =
            run_start + whole_characters(text_.substr(run_start, at_ - run_start));
        take(run_start, whole, high, invalid);
        at_ = whole;
        if (string_.size() > limits_.token) return too_long("a string");
        if (refill()) continue;
        take(at_, text_.size(), true, invalid);  // what was held back is all there is
        at_ = text_.size();
        break;
      }
      if (invalid) return fault("invalid UTF-8 in a string");
      if (string_.size() > limits_.token) return too_long("a string");
      if (at_ == text_.size()) return fault("unexpected end of input inside a string");
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return std::nullopt;
      }
      if (c != '\\') return fault("control character " + describe_byte(c) + " inside a string");
      ++at_;
      if (auto stop = escape()) return stop;
    }
  }

  // One escape after its backslash.
  std::optional<JsonStop> escape() {
    static constexpr std::string_view ESCAPES = "\"\\/bfnrt";
    static constexpr std::string_view MEANINGS = "\"\\/\b\f\n\r\t";
    const char c = peek();
    if (c != 'u') {
      const auto found = ESCAPES.find(c);
      if (found == std::string_view::npos) return unexpected("an escape character");
      ++at_;
      string_ += MEANINGS[found];
      return std::nullopt;
    }
    ++at_;
    std::u16string units(1, u'\0');
    if (auto stop = utf16_unit(units[0])) return stop;
    if (units[0] >= 0xDC00 && units[0] <= 0xDFFF) return fault("lone low surrogate in \\u escape");
    if (units[0] >= 0xD800 && units[0] <= 0xDBFF) {
      if (!have(2) || text_.substr(at_, 2) != "\\u") {
        return fault("high surrogate without its low surrogate");
      }
      at_ += 2;
      units += u'\0';
      if (auto stop = utf16_unit(units[1])) return stop;
      if (units[1] < 0xDC00 || units[1] > 0xDFFF) {
        return fault("high surrogate without its low surrogate");
      }
    }
    string_ += from_utf16(units);
    return std::nullopt;
  }

  // Four hexadecimal digits of a \u escape.
  std::optional<JsonStop> utf16_unit(char16_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(peek());
      if (digit < 0) return unexpected("a hexadecimal digit");
      unit = static_cast<char16_t>(unit * 16 + digit);
      ++at_;
    }
    return std::nullopt;
  }

  std::string_view text_;  // the window: the whole text, or the pieces of the source held
  const JsonSource* source_;
  JsonHandler& handler_;
  JsonLimits limits_;
  bool too_long_ = false;   // the text goes on past limits_.text
  std::size_t at_ = 0;      // in the window
  std::vector<char> open_;  // '{' or '[' for each container not yet closed
  std::string string_;
  // Reading from a source:
  std::unique_ptr<char[]> buffer_;  // holds the window
  std::size_t room_ = 0;            // of buffer_
  std::size_t base_ = 0;            // where the window starts in the whole text
  std::size_t mark_ = NO_MARK;      // in the window: the first byte that must stay
  std::size_t lines_before_ = 0;    // line feeds before the window
  std::size_t line_start_ = 0;      // where the line of the window's start begins
  bool ended_ = false;
  std::optional<Error> read_failure_;
};

}  // namespace

std::optional<JsonStop> scan_json(std::string_view text, JsonHandler& handler,
                                  const JsonLimits& limits) {
  return Scanner(text, nullptr, handler, limits).scan();
}

std::optional<JsonStop> scan_json(const JsonSource& source, JsonHandler& handler,
                                  const JsonLimits& limits) {
  return Scanner({}, &source, handler, limits).scan();
}

}  // namespace qz
