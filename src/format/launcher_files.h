// The launcher's own files and folders in the install folder. A file list never names one (nor
// anything under one): installing it would overwrite what the launcher keeps there, such as the
// stored login or the records that spare a full download. Both programs refuse these names, and
// qz-publish --help prints them.
#pragma once
#include <optional>
#include <string_view>

namespace qz {

// The ".new" names are the temporary names under which the stored login, the state and the
// list serial are written whole before they replace the files they stand for.
inline constexpr std::string_view kLauncherFiles[] = {
    "state.json",         "state.json.new",        "version.txt",      "account.txt",
    "account.txt.new",    "password.dat",          "password.dat.new", "attestation.txt",
    "hd-declined.txt",    "crash-reports.txt",     "invite.txt",       "crashes",
    "Vantorra.exe.new",   "Vantorra.exe.new.part", "Vantorra.exe.old", "list-serial.txt",
    "list-serial.txt.new"};

// The launcher's file that the path's first name is on Windows (in any letter case, with the
// trailing dots and spaces that Windows drops), or nothing.
std::optional<std::string_view> launcher_file_of(std::string_view path);

}  // namespace qz
