/*
 * Reads a JSON text in one forward pass and hands each token to a JsonHandler, building no tree.
 * run() loops over what the grammar allows next; the reading methods move the shared position at_
 * past what they took, and open_ remembers the containers still open. A handler that answers false
 * ends the scan at once. The result is nullopt when the whole text was taken, else a JsonStop with
 * an offset, so a handler may have seen many tokens before a fault turns up.
 */
#include "update/json_scanner.h"

#include <vector>

#include "base/text.h"

namespace qz {
namespace {

// Compares plain ASCII, so it depends on no locale and, unlike std::isdigit, accepts a negative
// char.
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
  // Without the cast a byte such as 0xC3 could be a negative char and be printed as -61 instead of
  // 195.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  return "byte " + std::to_string(byte);
}

class Scanner {
 public:
  Scanner(std::string_view text, JsonHandler& handler) : text_(text), handler_(handler) {}

  // Nesting is kept in open_ and not in recursive calls, so deep input does not use up the call
  // stack.
  std::optional<JsonStop> run() {
    // The First states allow a closing bracket and are entered only right after an opening one. A
    // comma leads to Key or Value, so "[1,]" stops at offset 4 with "unexpected ']'; expected a
    // value".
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
          if (at_ == text_.size()) return fault("unexpected end of input; expected a value");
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
          // Names are not remembered here, so a duplicate key reaches the handler each time it is
          // written.
          if (!handler_.key(string_)) return stopped();
          skip_white_space();
          if (peek() != ':') return unexpected("':'");
          ++at_;
          next = Next::Value;
          continue;
        }
        case Next::AfterValue: {
          if (open_.empty()) {
            // A single value at the top level ends the text; only white space may follow it.
            if (at_ != text_.size()) return unexpected("the end of the text");
            return std::nullopt;
          }
          const bool in_object = open_.back() == '{';
          const char c = peek();
          if (c == ',') {
            ++at_;
            next = in_object ? Next::Key : Next::Value;
          } else if (c == (in_object ? '}' : ']')) {
            // The state stays AfterValue, as a closed container is itself a finished value in the
            // one around it.
            if (auto stop = close_container()) return stop;
          } else {
            return unexpected(in_object ? "',' or '}'" : "',' or ']'");
          }
          continue;
        }
      }
    }
  }

 private:
  // Takes the closing bracket of the innermost container.
  std::optional<JsonStop> close_container() {
    // The caller has checked that the bracket matches open_.back(), so open_ is not empty here.
    ++at_;
    const bool object = open_.back() == '{';
    open_.pop_back();
    return taken(object ? handler_.end_object() : handler_.end_array());
  }

  // Gives '\0' at the end. A real zero byte looks the same, so unexpected() compares at_ with the
  // size to tell the two apart.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  void skip_white_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  // For a stop that the handler asked for. at_ is already past the token it refused, so nothing is
  // added as in fault().
  std::optional<JsonStop> stopped() const { return JsonStop{"", at_}; }
  // Goes on when the handler took the token.
  std::optional<JsonStop> taken(bool by_handler) const {
    if (by_handler) return std::nullopt;
    return stopped();
  }

  // Takes the word without looking at what follows: in "truex" the handler gets true, and the 'x'
  // is refused as the next token.
  bool consume(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A fault at the byte just read (the offset counts it, as a column does).
  std::optional<JsonStop> fault(std::string what) const {
    // at_ is the index of the byte, so one is added; the cap keeps a fault at the end of input at
    // the text's size.
    return JsonStop{std::move(what), std::min(at_ + 1, text_.size())};
  }

  std::optional<JsonStop> unexpected(const std::string& expected) const {
    if (at_ == text_.size()) return fault("unexpected end of input; expected " + expected);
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
    const std::size_t start = at_;
    const bool negative = peek() == '-';
    if (negative) ++at_;
    // A leading zero stands alone: in "01" the number is 0, and the '1' is then refused by run().
    if (peek() == '0') {
      ++at_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++at_;
    } else {
      return unexpected("a digit");
    }
    bool whole = true;
    if (peek() == '.') {
      ++at_;
      if (!is_digit(peek())) return unexpected("a digit after the decimal point");
      while (is_digit(peek())) ++at_;
      whole = false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!is_digit(peek())) return unexpected("a digit in the exponent");
      while (is_digit(peek())) ++at_;
      whole = false;
    }
    const std::string_view written = text_.substr(start, at_ - start);
    // Whole numbers without a sign go out as integers; "-5", "1.0", "1e3" and those too large for
    // 64 bits go out as written.
    if (whole && !negative) {
      std::uint64_t value = 0;
      bool fits = true;
      for (const char digit : written) {
        const auto d = static_cast<std::uint64_t>(digit - '0');
        // Tests value * 10 + d > UINT64_MAX without computing it. For 18446744073709551615 the
        // last step compares 1844674407370955161 with the same number and fits; with a last digit
        // 6 the limit is one lower and it does not. The product may wrap afterwards, but `fits`
        // stays false.
        if (value > (UINT64_MAX - d) / 10) fits = false;
        value = value * 10 + d;
      }
      if (fits) return taken(handler_.unsigned_integer(value));
    }
    return taken(handler_.other_number(written));
  }

  // Reads a string after its opening quotation mark into string_.
  std::optional<JsonStop> string_body() {
    string_.clear();
    for (;;) {
      const std::size_t run_start = at_;
      unsigned char seen = 0;
      while (at_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        // Collects the bits of the run, so that pure ASCII skips the UTF-8 check. A run ends only
        // at ASCII bytes or the end of the text, so it cannot cut a valid multi-byte character.
        seen |= c;
        ++at_;
      }
      const std::string_view run = text_.substr(run_start, at_ - run_start);
      if ((seen & 0x80) && !is_valid_utf8(run)) return fault("invalid UTF-8 in a string");
      string_.append(run);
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
    // Parallel to ESCAPES: the character at one index there means the one at the same index here,
    // as 'n' at 5 gives a line feed. Both must change together.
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
    // Characters above U+FFFF are written as two units, high then low: D83D and DE00 give U+1F600.
    // A half alone is refused, so from_utf16() gets one ordinary unit or a full pair.
    if (units[0] >= 0xDC00 && units[0] <= 0xDFFF) return fault("lone low surrogate in \\u escape");
    if (units[0] >= 0xD800 && units[0] <= 0xDBFF) {
      if (text_.substr(at_, 2) != "\\u") return fault("high surrogate without its low surrogate");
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
      // Builds the unit from the left: D83D goes through D, D8 and D83. Four digits reach at most
      // 0xFFFF, so the cast loses nothing.
      unit = static_cast<char16_t>(unit * 16 + digit);
      ++at_;
    }
    return std::nullopt;
  }

  std::string_view text_;
  JsonHandler& handler_;
  // Stays at or below text_.size(), since it moves only past bytes already seen; substr() would
  // throw beyond that.
  std::size_t at_ = 0;
  std::vector<char> open_;  // '{' or '[' for each container not yet closed
  // One buffer for names and string values, cleared by each string_body(), so its content lasts
  // only until the next string is read.
  std::string string_;
};

}  // namespace

std::optional<JsonStop> scan_json(std::string_view text, JsonHandler& handler) {
  return Scanner(text, handler).run();
}

}  // namespace qz
