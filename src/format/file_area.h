// The file area's contract: the names under which qz-publish lays out a release and the launcher
// fetches it, and the names the launcher keeps for its own files in the install folder, which no
// file list may take. Both programs take these names from here alone.
#pragma once
#include <string_view>

namespace qz {

// The file lists: the game's and the HD pack's (manifest.h).
inline constexpr std::string_view kGameList = "manifest.json";
inline constexpr std::string_view kHdList = "hd-manifest.json";
// Each list is served beside its gzip form, under its name with this added.
inline constexpr std::string_view kGzipSuffix = ".gz";
inline constexpr std::string_view kGameListGzip = "manifest.json.gz";
inline constexpr std::string_view kHdListGzip = "hd-manifest.json.gz";
static_assert(kGameListGzip.substr(0, kGameList.size()) == kGameList &&
              kGameListGzip.substr(kGameList.size()) == kGzipSuffix);
static_assert(kHdListGzip.substr(0, kHdList.size()) == kHdList &&
              kHdListGzip.substr(kHdList.size()) == kGzipSuffix);
// The names the lists take in a release: no game file may take one.
inline constexpr std::string_view kListNames[] = {kGameList, kGameListGzip, kHdList, kHdListGzip};

// The HD pack's files lie under this folder, in the area and in the install folder; a list path
// that begins with it (byte for byte) belongs to the pack.
inline constexpr std::string_view kHdFolderPrefix = "hd/";
// The HD pack's marker, the last file of its list: its presence in the install folder means that
// every file of the pack was verified.
inline constexpr std::string_view kHdMarker = "hd/vntr-hd.txt";
static_assert(kHdMarker.substr(0, kHdFolderPrefix.size()) == kHdFolderPrefix);

// The launcher's own program: its path in the game's list and its name in the install folder. A
// new one arrives under the first name below and swaps with the running one, which is moved aside
// to the second.
inline constexpr std::string_view kLauncherFile = "Vantorra.exe";
inline constexpr std::string_view kNewLauncherFile = "Vantorra.exe.new";
inline constexpr std::string_view kOldLauncherFile = "Vantorra.exe.old";

// The launcher's own files and folders in the install folder. A file list never names one (nor
// anything under one): installing it would overwrite what the launcher keeps there, such as the
// stored login or the records that spare a full download. Both programs refuse these names, and
// qz-publish --help prints them. The ".new" names are the temporary names under which the stored
// login, the state and the list serial are written whole before they replace the files they stand
// for.
inline constexpr std::string_view kLauncherFiles[] = {
    "state.json",         "state.json.new",        "version.txt",      "account.txt",
    "account.txt.new",    "password.dat",          "password.dat.new", "attestation.txt",
    "hd-declined.txt",    "crash-reports.txt",     "invite.txt",       "crashes",
    kNewLauncherFile,     "Vantorra.exe.new.part", kOldLauncherFile,   "list-serial.txt",
    "list-serial.txt.new"};

}  // namespace qz
