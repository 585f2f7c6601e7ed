// Text helpers over UTF-8 strings (std::string holds UTF-8 bytes everywhere in the launcher).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qz {

// Decodes the UTF-8 sequence at text[i]: its code point and its length in bytes, or nothing when
// the sequence there is ill-formed.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text, std::size_t i);
// Appends a code point (at most U+10FFFF, not a surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// Decodes the code point at the front of valid UTF-8 text and removes its bytes.
char32_t take_code_point(std::string_view& text);

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim_white_space(std::string_view text);

// Lower-cases the ASCII letters A-Z; every other byte stays.
std::string ascii_lower(std::string_view text);

// Compares two texts byte for byte, ASCII letters without regard to case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// UTF-8 <-> UTF-16 for the Windows calls. from_utf16 replaces unpaired surrogates with U+FFFD.
std::u16string to_utf16(std::string_view utf8);
std::string from_utf16(std::u16string_view utf16);
// The same, but an unpaired surrogate is written as its own three bytes, which are not valid UTF-8:
// a Windows name that is not valid text stays apart from one that holds U+FFFD.
std::string from_utf16_keeping_surrogates(std::u16string_view utf16);
// Code points as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
std::string from_utf32(std::u32string_view code_points);

}  // namespace qz
