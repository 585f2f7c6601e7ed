/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and trims, compares and repairs UTF-8. Most
 * readers step through the bytes with decode_utf8, which rejects ill-formed input, and each caller
 * decides whether that means stopping, failing or writing U+FFFD. The writers share append_utf8,
 * which checks nothing, so a caller that wants surrogates or too large values replaced does it
 * first.
 */
#include "base/text.h"

#include <cstdint>
#include <tuple>

namespace qz {

// The caller must keep i below text.size(), as the first byte is read unchecked.
std::optional<std::pair<char32_t, size_t>> decode_utf8(std::string_view text, size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return std::pair<char32_t, size_t>{b0, 1};
  size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest code point that needs this length. "\xC0\xAF" yields 0x2F, below 0x80,
    // so the check after the loop rejects it as overlong.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Must come before the loop, which reads up to text[i + len - 1].
  if (i + len > text.size()) return std::nullopt;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair<char32_t, size_t>{cp, len};
}

// A surrogate falls in the three-byte branch and is written as it is;
// from_utf16_keeping_surrogates relies on that.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Length in bytes of the white space character that ends text, or 0.
size_t trailing_white_space_length(std::string_view text) {
  for (size_t len = 1; len <= 4 && len <= text.size(); ++len) {
    const size_t start = text.size() - len;
    // Steps back over continuation bytes to the lead byte. For U+3000 (E3 80 80) lengths 1 and 2
    // are skipped and length 3 is decoded.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
    auto decoded = decode_utf8(text, start);
    // The length must match, or a space followed by a stray 0x80 would count as a two-byte space.
    if (decoded && decoded->second == len && is_white_space(decoded->first)) return len;
    return 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    auto decoded = decode_utf8(bytes, i);
    if (!decoded) return false;
    i += decoded->second;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    if (auto decoded = decode_utf8(bytes, i)) {
      out.append(bytes.substr(i, decoded->second));
      i += decoded->second;
    } else {
      append_utf8(out, 0xFFFD);
      // Moves on by one byte only, so that a valid sequence right after a bad byte is still found.
      // "\xED\xA0\x80" thus becomes three U+FFFD.
      ++i;
    }
  }
  return out;
}

// The result is a view into the caller's text and lives no longer than that. Ill-formed bytes end
// the trimming on their side.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto decoded = decode_utf8(text, 0);
    if (!decoded || !is_white_space(decoded->first)) break;
    text.remove_prefix(decoded->second);
  }
  while (size_t len = trailing_white_space_length(text)) text.remove_suffix(len);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes or an invalid byte gives one unit, and
  // four bytes give two.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0xFFFD;
    // These defaults stand when decoding fails: one U+FFFD for one byte, as in
    // replace_invalid_utf8.
    size_t len = 1;
    if (auto decoded = decode_utf8(utf8, i)) std::tie(cp, len) = *decoded;
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
      // give 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string from_utf32(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) {
    append_utf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t{0xFFFD} : cp);
  }
  return out;
}

namespace {

// UTF-16 as UTF-8; an unpaired surrogate becomes unpaired_as, or its own three bytes when that is
// 0.
std::string utf16_to_utf8(std::u16string_view utf16, char32_t unpaired_as) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      // The low surrogate is used up with the high one; without this step it would be written
      // again as unpaired.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF && unpaired_as != 0) {
      cp = unpaired_as;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace

// Needs text that is valid and not empty: neither the lead byte nor the continuation bytes are
// checked, and a cut-off sequence would be read past its end.
char32_t take_code_point(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and 0x07 for
  // 4.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  text.remove_prefix(length);
  return c;
}

std::string from_utf16(std::u16string_view utf16) {
  return utf16_to_utf8(utf16, 0xFFFD);
}

std::string from_utf16_keeping_surrogates(std::u16string_view utf16) {
  return utf16_to_utf8(utf16, 0);
}

}  // namespace qz
