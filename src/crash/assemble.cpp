/*
 * Builds the upload payload from a crash entry's files. The text is gathered first, from the
 * report file or from build_exit_report, then the minidump is compressed or replaced by a note,
 * and finish closes the text. The kind is read from that finished text.
 */
#include "crash/assemble.h"

#include <vector>

#include "base/base64.h"
#include "crash/dump_gzip.h"
#include "crash/exit_report.h"
#include "crash/report_kind.h"
#include "crash/report_text.h"
#include "platform/fs.h"

namespace qz {
namespace {

constexpr std::uint64_t MIB = 1'048'576;

// Feeds the whole file into text; false when it cannot be opened or read to its end.
bool add_file(ReportText& text, const std::string& path) {
  auto file = platform::File::open_read(path);
  if (!file.has_value()) return false;
  std::vector<char> piece(DUMP_READ_BYTES);
  while (true) {
    auto got = file->read(piece.data(), piece.size());
    if (!got.has_value()) return false;
    if (*got == 0) return true;
    text.add(std::string_view(piece.data(), *got));
  }
}

std::string dump_not_sent_note(const std::string& dump_path) {
  auto meta = platform::metadata(dump_path);
  // Whole mebibytes, rounded down: 9 MiB and 5 bytes gives 9. A file whose size cannot be read
  // counts as 0.
  const std::uint64_t raw_mib = meta.has_value() ? meta->size / MIB : 0;
  return "\nminidump: not sent (over " + std::to_string(MAX_DUMP_GZIP_BYTES / MIB) +
         " MB gzipped; " + std::to_string(raw_mib) + " MB raw, kept on the player's PC)\n";
}

}  // namespace

CrashPayload assemble_crash_report(const CrashFiles& entry, const std::string& game_version,
                                   std::optional<std::uint32_t> exit_code) {
  const auto folders = personal_folders_from_environment();
  ReportText text(folders);
  if (!entry.text_path || !add_file(text, *entry.text_path)) {
    // A read may fail after some pieces were added, so the text starts afresh rather than mixing a
    // partial report with the launcher's own.
    text = ReportText(folders);
    text.add(build_exit_report(exit_code, game_version, entry.number));
  }
  CrashPayload payload;
  if (entry.dump_path) {
    if (auto gzip = gzip_file(*entry.dump_path)) {
      payload.dump_gz = base64_encode(*gzip);
    } else {
      // Must come before finish, so that the note takes part in the shortening.
      text.add(dump_not_sent_note(*entry.dump_path));
    }
  }
  payload.report = text.finish();
  payload.kind = report_kind(payload.report);
  return payload;
}

}  // namespace qz
