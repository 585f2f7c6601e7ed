#include "publish/known_sources.h"

#include <charconv>
#include <string_view>

#include "platform/file_system.h"
#include "platform/fs.h"

namespace qz::publish {
namespace {

// The first line; one line per file follows: size, modification and change times in nanoseconds,
// volume, file id, digest and path, separated by single spaces (the path last, so it may hold
// spaces; published paths hold no line feed).
constexpr std::string_view kHeader = "qz-publish known sources 1\n";

template <class Number>
bool take_number(std::string_view& line, Number& value) {
  const auto [end, fault] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (fault != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  return true;
}

bool parse_line(std::string_view line, KnownSources& known) {
  KnownSource record;
  if (!take_number(line, record.size) || !take_number(line, record.modified_ns) ||
      !take_number(line, record.changed_ns) || !take_number(line, record.volume) ||
      !take_number(line, record.file_id)) {
    return false;
  }
  if (line.size() < 66 || line[64] != ' ') return false;
  record.sha256 = line.substr(0, 64);
  known[std::string(line.substr(65))] = std::move(record);
  return true;
}

}  // namespace

std::string known_digest(const KnownSources& known, const std::string& path,
                         const platform::TreeEntry& file) {
  const auto record = known.find(path);
  if (record == known.end()) return "";
  const platform::FileStamp& now = file;
  return now == record->second ? record->second.sha256 : "";
}

KnownSource known_source(const platform::TreeEntry& file, std::string sha256) {
  return {file, std::move(sha256)};
}

KnownSources load_known_sources(const std::string& file) {
  auto bytes = platform::read_file(file);
  if (!bytes.has_value() || !std::string_view(*bytes).starts_with(kHeader)) return {};
  KnownSources known;
  std::string_view rest = std::string_view(*bytes).substr(kHeader.size());
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos || !parse_line(rest.substr(0, end), known)) return {};
    rest.remove_prefix(end + 1);
  }
  return known;
}

Result<void> save_known_sources(const std::string& file, const KnownSources& known) {
  std::string text(kHeader);
  for (const auto& [path, k] : known) {
    text += std::to_string(k.size) + ' ' + std::to_string(k.modified_ns) + ' ' +
            std::to_string(k.changed_ns) + ' ' + std::to_string(k.volume) + ' ' +
            std::to_string(k.file_id) + ' ' + k.sha256 + ' ' + path + '\n';
  }
  platform::Disk disk;
  return platform::replace_file(disk, file, text);
}

}  // namespace qz::publish
