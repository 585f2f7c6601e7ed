/*
 * Keeps the stamps and digests of hashed files as lines of text, and looks a digest up by path.
 * Loading turns the whole file into a map or, at the first thing it can't parse, into an empty
 * one; saving streams records from a callback into a replacement file. Losing the records costs
 * only time, as the files are then hashed again.
 */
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
constexpr std::string_view KNOWN_SOURCES_HEADER = "qz-publish known sources 1\n";

// The records are written in pieces of about this size: 100,000 of them make some 16 MB.
constexpr std::size_t WRITE_PIECE = 1 << 20;

// Takes one number and the single space after it off the front: "120 5 " gives 120 and leaves "5
// ". A number at the very end of the line fails, as another field must follow.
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
  // 66 is the least that can be left: 64 characters of digest, the space and a path of one
  // character.
  if (line.size() < 66 || line[64] != ' ') return false;
  record.sha256 = line.substr(0, 64);
  known[std::string(line.substr(65))] = std::move(record);
  return true;
}

}  // namespace

std::string known_digest(const KnownSources& known, const std::string& path,
                         const platform::FileStamp& file) {
  const auto record = known.find(path);
  if (record == known.end()) return "";
  return file == record->second ? record->second.sha256 : "";
}

KnownSources load_known_sources(const std::string& file) {
  auto bytes = platform::read_file(file);
  if (!bytes.has_value() || !std::string_view(*bytes).starts_with(KNOWN_SOURCES_HEADER)) return {};
  KnownSources known;
  std::string_view rest = std::string_view(*bytes).substr(KNOWN_SOURCES_HEADER.size());
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // A last line without its line feed counts as damage, and one bad line drops the records
    // already read too.
    if (end == std::string_view::npos || !parse_line(rest.substr(0, end), known)) return {};
    rest.remove_prefix(end + 1);
  }
  return known;
}

Result<void> save_known_sources(const std::string& file, std::size_t count,
                                const std::function<KnownRecord(std::size_t)>& record) {
  platform::Disk disk;
  return platform::replace_file_with(disk, file, [&](platform::AppendFile& out) -> Result<void> {
    std::string text(KNOWN_SOURCES_HEADER);
    for (std::size_t i = 0; i < count; ++i) {
      // The record only refers to its path, stamp and digest, so what they point to must live
      // until the text is appended.
      const KnownRecord r = record(i);
      text += std::to_string(r.stamp.size) + ' ' + std::to_string(r.stamp.modified_ns) + ' ' +
              std::to_string(r.stamp.changed_ns) + ' ' + std::to_string(r.stamp.volume) + ' ' +
              std::to_string(r.stamp.file_id) + ' ';
      text += r.sha256;
      text += ' ';
      text += r.path;
      text += '\n';
      if (text.size() >= WRITE_PIECE) {
        if (auto written = out.write(text); !written.has_value()) return written;
        text.clear();
      }
    }
    // Writes what is left after the last full piece; with a count of 0 this is the header alone.
    return out.write(text);
  });
}

}  // namespace qz::publish
