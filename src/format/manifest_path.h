// The rules that keep a file list's paths inside the install folder and each path one file of
// its own on Windows, and how a refused path is shown to the player. The publisher refuses the
// same paths before it writes a list.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// False for a path that is empty, holds a colon, starts with "/" or "\", or has a piece (between
// "/" and "\" alike) that is empty, "." or "..". Only the text is tested; nothing is looked up.
bool check_manifest_path(std::string_view path);

// True when a piece of the path (between "/" and "\" alike) is a Windows device name
// (is_windows_device_name: "con", "aux.txt", "LPT1 .log"): the file would be the device.
bool names_windows_device(std::string_view path);

// True when a piece of the path, as Windows cleans it (windows_clean_name), has the shape of an
// NTFS short alias (is_short_name_shape: "data/LONGFI~1.BIN"): it may open another listed file.
bool names_short_alias(std::string_view path);

// Why a path of a list is refused.
enum class PathFault {
  LeavesInstall,  // check_manifest_path refuses it
  Device,         // names_windows_device
  LauncherFile,   // its first name is one of the launcher's own files (launcher_file_of)
  ShortAlias,     // names_short_alias
  SameFile,       // Windows opens the file of an earlier path for it (windows_path_key), though
                  // the texts differ: "data/A.BIN" after "data/a.bin", "x.bin." after "x.bin"
  PartFile,       // the download file of another listed path: that path with ".part" added, on
                  // Windows; resuming that path's download would start from this file's bytes
};

struct RefusedPath {
  std::size_t index;        // in the list
  PathFault fault;          // the first of the faults above, in that order
  std::size_t earlier = 0;  // SameFile: the earliest path of that file; PartFile: the path
                            // whose download file it is
  bool operator==(const RefusedPath&) const = default;
};

// Every refused path of a list of `count` paths (path_at gives each), in list order. A path that
// repeats an earlier one byte for byte is no fault: it names the same file under the same
// record. Only paths that pass the first four rules take part in the last two.
std::vector<RefusedPath> refused_paths(std::size_t count,
                                       const std::function<std::string_view(std::size_t)>& path_at);

// False for characters that show nothing or move text about: controls (line breaks among them),
// invisible format marks, separators other than the plain space, private use and noncharacters.
bool is_printable(char32_t c);

// The path in double quotation marks: backslash and quotation mark escaped with a backslash, tab,
// carriage return, line feed and NUL as \t \r \n \0, other control and non-printable characters
// as \u{hex}.
std::string quote_path(std::string_view path);

// "bad manifest: the path " + quoted path + " isn't inside the install".
std::string refused_path_text(std::string_view path);

}  // namespace qz
