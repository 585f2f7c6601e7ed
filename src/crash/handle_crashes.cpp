/*
 * Takes the crash folder from scan to archive in one pass, for a pass before the launch as well as
 * one after a run. The outcome first decides whether the launcher adds a report of its own and
 * which headline the player sees; with no crash files left to handle, the pass ends there, before
 * the consent question. After that each entry is either sent and archived, archived unsent, or
 * left in place for another try.
 */
#include "crash/handle_crashes.h"

#include <algorithm>

#include "crash/client_digest.h"
#include "crash/consent.h"
#include "crash/crash_folder.h"
#include "crash/crash_upload.h"
#include "crash/exit_report.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace qz {
namespace {

// Counted from the end of the scanned entries: of the five numbers 10 to 50, the entries 30, 40
// and 50 are sent.
constexpr std::size_t NEWEST_SENT = 3;
// A crash file written up to this many seconds before the recorded start still belongs to the run.
constexpr std::uint64_t START_SLACK_SECONDS = 2;

// Compares the number in the file name with the start time. With a start of 1000, number 998
// belongs to the run and 997 does not.
bool belongs_to_run(const CrashFiles& entry, const GameOutcome& outcome) {
  if (outcome.kind == OutcomeKind::BeforeLaunch) return false;
  // A start of 2 or less is handled first, because the unsigned subtraction below would wrap
  // around to a huge number.
  return outcome.started_unix <= START_SLACK_SECONDS ||
         entry.number >= outcome.started_unix - START_SLACK_SECONDS;
}

// ExitUnknown never counts as clean, even though its exit_code field holds 0 by default.
bool ended_cleanly(const GameOutcome& outcome) {
  return outcome.kind == OutcomeKind::Exited &&
         (outcome.exit_code == 0 || outcome.exit_code == STATUS_CONTROL_C_EXIT);
}

std::optional<std::uint32_t> known_exit_code(const GameOutcome& outcome) {
  // Without this, the default 0 of an unknown exit would be reported as a real exit code.
  if (outcome.kind != OutcomeKind::Exited) return std::nullopt;
  return outcome.exit_code;
}

// Writes crash-<now>.txt with the launcher's own text; false when it could not.
bool write_own_report(const std::string& crash_dir, const std::string& game_version,
                      const GameOutcome& outcome) {
  // One reading of the clock serves both the file name and the report text, so the two agree.
  const std::uint64_t now = platform::unix_seconds_now();
  if (!platform::create_directories(crash_dir).has_value()) return false;
  const std::string path = platform::join(crash_dir, "crash-" + std::to_string(now) + ".txt");
  return platform::write_file(path, build_exit_report(known_exit_code(outcome), game_version, now))
      .has_value();
}

std::string upload_message(const UploadOutcome& upload) {
  switch (upload.kind) {
    case UploadOutcome::Kind::Sent:
      if (upload.text.empty()) return "Crash report sent. Thanks!\n";
      return "Crash report sent (#" + upload.text + "). Thanks!\n";
    case UploadOutcome::Kind::Rejected:
      return "The crash report wasn't taken: " + upload.text + "\n";
    case UploadOutcome::Kind::Unreachable:
      break;
  }
  return "Couldn't send the crash report (" + upload.text + "); will try next time.\n";
}

}  // namespace

bool handle_crashes(Console& console, ApiClient& api, const std::string& install_dir,
                    const std::string& authorization, const std::string& game_version,
                    const GameOutcome& outcome) {
  const std::string crash_dir = platform::join(install_dir, "crashes");
  auto entries = scan_crash_folder(crash_dir);
  if (outcome.kind == OutcomeKind::BeforeLaunch) {
    if (entries.empty()) return false;
    console.out("\nThe game crashed last time.\n");
  } else {
    const bool run_left_report = std::any_of(
        entries.begin(), entries.end(), [&](const auto& e) { return belongs_to_run(e, outcome); });
    // An older leftover does not stop the launcher from writing its own report; only a file of
    // this run does.
    if (!run_left_report && !ended_cleanly(outcome) &&
        write_own_report(crash_dir, game_version, outcome)) {
      // The new report only takes part in the sending and archiving below once the folder is
      // scanned again.
      entries = scan_crash_folder(crash_dir);
    }
    if (entries.empty()) return false;
    console.out(ended_cleanly(outcome) ? std::string("\nThe game left a crash report.\n")
                                       : "\nThe game crashed (exit code " +
                                             describe_exit(known_exit_code(outcome)) + ").\n");
  }

  const bool consent = settle_crash_consent(console, install_dir);
  const std::string client_digest = read_client_digest(install_dir);
  const std::string archive_dir = platform::join(crash_dir, "old");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CrashFiles& entry = entries[i];
    // Written as an addition because entries.size() - NEWEST_SENT would wrap around with fewer
    // than three entries.
    if (consent && i + NEWEST_SENT >= entries.size()) {
      // Leftovers from earlier runs go out without an exit code, since this outcome says nothing
      // about them.
      const auto exit_code =
          belongs_to_run(entry, outcome) ? known_exit_code(outcome) : std::nullopt;
      const UploadOutcome upload =
          send_crash_report(api, authorization, entry, game_version, client_digest, exit_code);
      console.out(upload_message(upload));
      // Skipping the archive step keeps the files where the next scan finds them. A rejected
      // report is archived like a sent one, so it is not offered again.
      if (upload.kind == UploadOutcome::Kind::Unreachable) continue;
    }
    archive_crash(entry, archive_dir);
  }
  prune_archive(archive_dir);
  return true;
}

}  // namespace qz
