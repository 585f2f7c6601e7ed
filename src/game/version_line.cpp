#include "game/version_line.h"

#include "base/text.h"
#include "platform/fs.h"

namespace qz {
namespace {

constexpr std::size_t MAX_VERSION_LINE = 64;

}  // namespace

std::string read_version_line(const std::string& install_dir, const std::string& game_version) {
  auto bytes = platform::read_file(platform::join(install_dir, "version.txt"));
  if (!bytes.has_value() || !is_valid_utf8(*bytes)) return game_version;
  // In valid UTF-8 every byte of a non-ASCII character is 0x80 or above, so dropping bytes
  // outside the printable ASCII range drops whole characters.
  std::string kept;
  for (const char c : *bytes) {
    if (c == '\n' || c == '\r' || kept.size() == MAX_VERSION_LINE) break;
    if (c >= 0x20 && c <= 0x7E) kept += c;
  }
  const std::string line(trim_white_space(kept));
  return line.empty() ? game_version : line;
}

}  // namespace qz
