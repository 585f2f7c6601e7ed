#include "server/certificate_subject.h"

#include <cstddef>
#include <cstdint>

namespace qz {
namespace {

constexpr unsigned char SEQUENCE = 0x30;
constexpr unsigned char VERSION = 0xA0;  // [0], constructed

// One element of a DER text: its tag, its whole encoding and its content.
struct Element {
  unsigned char tag;
  std::span<const unsigned char> whole;
  std::span<const unsigned char> content;
};

// Takes the element at the front of bytes (single-byte tags, definite lengths) and moves bytes
// past it. Nothing when it does not fit in bytes.
std::optional<Element> take_element(std::span<const unsigned char>& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const unsigned char tag = bytes[0];
  std::size_t header = 2;
  std::uint64_t length = bytes[1];
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || bytes.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes[2 + i];
    header += count;
  }
  if (length > bytes.size() - header) return std::nullopt;
  const auto whole = bytes.first(header + static_cast<std::size_t>(length));
  bytes = bytes.subspan(whole.size());
  return Element{tag, whole, whole.subspan(header)};
}

}  // namespace

std::optional<std::span<const unsigned char>> certificate_subject(
    std::span<const unsigned char> der) {
  auto certificate = take_element(der);
  if (!certificate || certificate->tag != SEQUENCE) return std::nullopt;
  auto rest = certificate->content;
  auto tbs = take_element(rest);
  if (!tbs || tbs->tag != SEQUENCE) return std::nullopt;
  auto fields = tbs->content;
  if (!fields.empty() && fields[0] == VERSION && !take_element(fields)) return std::nullopt;
  for (int skipped = 0; skipped < 4; ++skipped) {  // serial number, signature, issuer, validity
    if (!take_element(fields)) return std::nullopt;
  }
  auto subject = take_element(fields);
  if (!subject || subject->tag != SEQUENCE) return std::nullopt;
  return subject->whole;
}

}  // namespace qz
