/*
 * Turns the file names in a folder into crash entries, and moves or deletes files entry by entry.
 * Archived files keep their names, so the same scan serves the crash folder and the archive, and
 * pruning leaves files alone whose names do not parse.
 */
#include "crash/crash_folder.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "platform/fs.h"

namespace qz {
namespace {

struct CrashName {
  std::uint64_t number;
  bool is_dump;
};

std::optional<CrashName> parse_crash_name(std::string_view name) {
  constexpr std::string_view prefix = "crash-";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  bool is_dump;
  if (name.ends_with(".txt")) {
    is_dump = false;
  } else if (name.ends_with(".dmp")) {
    is_dump = true;
  } else {
    return std::nullopt;
  }
  name.remove_suffix(4);
  // "crash-.txt" has no digits left here and would otherwise pass as number 0.
  if (name.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently to some other number.
    // After 1844674407370955161 a last digit of 5 still fits, as (UINT64_MAX - 5) / 10 is that
    // same value; with 6 the quotient is one lower and the name is refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return CrashName{number, is_dump};
}

std::string_view file_name(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

void remove_entry_files(const CrashFiles& entry) {
  for (const auto& path : {entry.text_path, entry.dump_path}) {
    if (path) ignore_failure(platform::remove_file(*path));
  }
}

}  // namespace

std::vector<CrashFiles> scan_crash_folder(const std::string& folder) {
  auto listing = platform::list_directory(folder);
  if (!listing.has_value()) return {};
  // The map's key order gives the ascending result that prune_archive depends on.
  std::map<std::uint64_t, CrashFiles> by_number;
  for (const auto& item : *listing) {
    if (item.is_directory || item.is_link) continue;
    const auto name = parse_crash_name(item.name);
    if (!name) continue;
    CrashFiles& entry = by_number[name->number];
    entry.number = name->number;
    auto& slot = name->is_dump ? entry.dump_path : entry.text_path;
    // Leading zeros let two names share a number, such as crash-7.txt and crash-007.txt; the first
    // one listed takes the slot and the other stays out of the entry.
    if (!slot) slot = platform::join(folder, item.name);
  }
  std::vector<CrashFiles> entries;
  entries.reserve(by_number.size());
  for (auto& [number, entry] : by_number) entries.push_back(std::move(entry));
  return entries;
}

void archive_crash(const CrashFiles& entry, const std::string& archive_folder) {
  ignore_failure(platform::create_directories(archive_folder));
  for (const auto& path : {entry.text_path, entry.dump_path}) {
    if (!path) continue;
    const std::string target = platform::join(archive_folder, file_name(*path));
    // A file left in place would turn up again in the next scan of its folder.
    if (!platform::rename_replace(*path, target).has_value()) {
      ignore_failure(platform::remove_file(*path));
    }
  }
}

void prune_archive(const std::string& archive_folder) {
  const auto entries = scan_crash_folder(archive_folder);
  // Also keeps the iterator arithmetic below in range: 12 entries give a loop over the first 2,
  // while fewer than ten would put its end before begin().
  if (entries.size() <= ARCHIVE_KEEPS) return;
  std::for_each(entries.begin(), entries.end() - ARCHIVE_KEEPS, remove_entry_files);
}

}  // namespace qz
