// The file area's contract: the names under which qz-publish lays out a release and the launcher
// fetches it, and the names the launcher keeps for its own files in the install folder, which no
// file list may take. Both programs take these names from here alone.
#pragma once
#include <string_view>

namespace qz {

// The file lists: the game's and the HD pack's (manifest.h).
inline constexpr std::string_view GAME_LIST = "manifest.json";
inline constexpr std::string_view HD_LIST = "hd-manifest.json";
// Each list is served beside its gzip form, under its name with this added.
inline constexpr std::string_view GZIP_SUFFIX = ".gz";
inline constexpr std::string_view GAME_LIST_GZIP = "manifest.json.gz";
inline constexpr std::string_view HD_LIST_GZIP = "hd-manifest.json.gz";
static_assert(GAME_LIST_GZIP.substr(0, GAME_LIST.size()) == GAME_LIST &&
              GAME_LIST_GZIP.substr(GAME_LIST.size()) == GZIP_SUFFIX);
static_assert(HD_LIST_GZIP.substr(0, HD_LIST.size()) == HD_LIST &&
              HD_LIST_GZIP.substr(HD_LIST.size()) == GZIP_SUFFIX);
// The names the lists take in a release: no game file may take one.
inline constexpr std::string_view LIST_NAMES[] = {GAME_LIST, GAME_LIST_GZIP, HD_LIST, HD_LIST_GZIP};

// The HD pack's files lie under this folder, in the area and in the install folder; a list path
// that begins with it (byte for byte) belongs to the pack.
inline constexpr std::string_view HD_FOLDER_PREFIX = "hd/";
// The HD pack's marker, the last file of its list: its presence in the install folder means that
// every file of the pack was verified.
inline constexpr std::string_view HD_MARKER = "hd/vntr-hd.txt";
static_assert(HD_MARKER.substr(0, HD_FOLDER_PREFIX.size()) == HD_FOLDER_PREFIX);

// The launcher's own program: its path in the game's list and its name in the install folder. A
// new one arrives under the first name below and swaps with the running one, which is moved aside
// to the second.
inline constexpr std::string_view LAUNCHER_FILE = "Vantorra.exe";
inline constexpr std::string_view NEW_LAUNCHER_FILE = "Vantorra.exe.new";
inline constexpr std::string_view OLD_LAUNCHER_FILE = "Vantorra.exe.old";

// The launcher's own files and folders in the install folder. A file list never names one (nor
// anything under one): installing it would overwrite what the launcher keeps there, such as the
// stored login or the records that spare a full download. Both programs refuse these names, and
// qz-publish --help prints them. The ".new" names are the temporary names under which the stored
// login, the state and the list serial are written whole before they replace the files they stand
// for.
inline constexpr std::string_view LAUNCHER_FILES[] = {
    "state.json",         "state.json.new",        "version.txt",      "account.txt",
    "account.txt.new",    "password.dat",          "password.dat.new", "attestation.txt",
    "hd-declined.txt",    "crash-reports.txt",     "invite.txt",       "crashes",
    NEW_LAUNCHER_FILE,    "Vantorra.exe.new.part", OLD_LAUNCHER_FILE,  "list-serial.txt",
    "list-serial.txt.new"};

}  // namespace qz
