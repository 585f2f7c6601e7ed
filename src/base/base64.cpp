/*
 * Converts between bytes and Base64 text by packing three bytes, or four 6-bit values, into one
 * 24-bit number and cutting it up again. The encoder takes full groups first, then the one or two
 * bytes left over. The decoder accepts only text that the encoder could have written.
 */
#include "base/base64.h"

namespace qz {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a character of the alphabet, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const auto& alphabet = ALPHABET;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts a byte such as 0xFB would be negative where char is signed, and its sign
    // bits would spill over the rest of v.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // With one byte left, "f" (0x66), v is 0x660000: its top sextets are 25 and 32, which gives
    // "Zg==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  const Error fault{"not base64"};
  if (text.size() % 4 != 0) return fault;
  std::size_t padding = 0;
  // The length is a multiple of four here, so a text that isn't empty has a second last character.
  // A "=" anywhere else reaches sextet, which gives -1.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const bool pad = last && k >= 4 - padding;
      const int value = pad ? 0 : sextet(text[i + k]);
      if (value < 0) return fault;
      v = v << 6 | static_cast<unsigned>(value);
    }
    // "Zh==" has padding 2, so bytes is 1 and the mask below covers 16 bits; v is 0x661000, and
    // its 0x1000 fails the check.
    const std::size_t bytes = last ? 3 - padding : 3;
    // Bits below the last byte must be zero: "Zh==" is not another spelling of "Zg==".
    if ((v & ((1u << (8 * (3 - bytes))) - 1)) != 0) return fault;
    for (std::size_t k = 0; k < bytes; ++k) out += static_cast<char>(v >> (16 - 8 * k) & 0xFF);
  }
  return out;
}

}  // namespace qz
