#include "update/install.h"

#include "format/file_area.h"
#include "platform/fs.h"
#include "update/hd_marker.h"
#include "update/held_file_retry.h"

namespace qz {
namespace {

bool is_launcher(const Entry& entry) {
  return entry.path == LAUNCHER_FILE;
}

// The renames and deletes of an install, each tried again for a moment while another program
// holds the file. Windows refuses to delete or replace a read-only file (a game file the player
// marked, a launcher copied from a read-only download), so the mark goes first; where it cannot,
// the delete or rename says why.
class PatientFiles {
 public:
  PatientFiles(platform::FileSystem& files, Timing& timing) : files_(files), timing_(timing) {}
  Result<void> remove(const std::string& path) {
    ignore_failure(files_.clear_read_only(path));
    return retry_while_held(timing_, [&] { return files_.remove_file(path); });
  }
  Result<void> rename(const std::string& from, const std::string& to) {
    ignore_failure(files_.clear_read_only(to));
    return retry_while_held(timing_, [&] { return files_.rename_replace(from, to); });
  }
  // A rename of an open file onto a name that remove() has just been given: its mark is cleared
  // already.
  Result<void> rename_over_removed(platform::AppendFile& file, const std::string& to) {
    return retry_while_held(timing_, [&] { return file.rename_replace(to); });
  }

 private:
  platform::FileSystem& files_;
  Timing& timing_;
};

// Swaps the verified new launcher in place of the running one, which is moved aside to ".old".
// When the new one cannot take the name, the old one takes it back: the install folder never
// stays without a launcher, and the desktop shortcut keeps working.
Result<void> swap_launcher(platform::FileSystem& files, PatientFiles& patient,
                           const std::string& fresh, const std::string& place) {
  // The POSIX stand-in starts only files with the execute bit; Windows needs nothing.
  auto runnable = files.make_runnable(fresh);
  if (!runnable.has_value()) return runnable;
  const std::string old = place + ".old";
  // The running program's file may be renamed, but neither replaced nor deleted.
  const bool moved_aside = patient.rename(place, old).has_value();
  auto swapped = patient.rename(fresh, place);
  if (!swapped.has_value() && moved_aside) ignore_failure(patient.rename(old, place));
  return swapped;
}

}  // namespace

std::string install_target(const std::string& install_dir, const Entry& entry) {
  if (is_launcher(entry)) return platform::join(install_dir, NEW_LAUNCHER_FILE);
  return platform::join(install_dir, entry.path);
}

Result<void> install_file(platform::FileSystem& files, Timing& timing,
                          const std::string& install_dir, const Entry& entry,
                          std::unique_ptr<platform::AppendFile> part, const std::string& target,
                          DurableInstalls& installs) {
  if (is_hd_marker(entry.path)) {
    // The marker says that the pack is complete: the pack's files must be on the disk first.
    auto flushed = installs.end_batch();
    if (!flushed.has_value()) return flushed;
  }
  PatientFiles patient(files, timing);
  ignore_failure(patient.remove(target));  // the rename replaces it where it can
  auto placed = patient.rename_over_removed(*part, target);
  if (!placed.has_value()) return placed;
  if (!is_launcher(entry)) {
    return installs.add(std::move(part), entry.size, platform::join(install_dir, entry.path),
                        DurableInstalls::Record{entry.path, entry.sha256});
  }
  // The program that the next start runs must be whole, whatever happens after the swap.
  auto flushed = installs.add(std::move(part), entry.size, target, std::nullopt);
  if (flushed.has_value()) flushed = installs.settle();
  if (!flushed.has_value()) return flushed;
  const std::string place = platform::join(install_dir, entry.path);
  auto swapped = swap_launcher(files, patient, target, place);
  if (!swapped.has_value()) return swapped;
  auto file = files.metadata(place);
  if (!file.has_value()) return file.error();
  installs.store(entry.path, Known{file->size, file->modified_unix, entry.sha256});
  return ok();
}

}  // namespace qz
