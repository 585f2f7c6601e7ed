// The rules that keep a file list's paths inside the install folder, and how a refused path is
// shown to the player.
#pragma once
#include <string>
#include <string_view>

namespace qz {

// False for a path that is empty, holds a colon, starts with "/" or "\", or has a piece (between
// "/" and "\" alike) that is empty, "." or "..". Only the text is tested; nothing is looked up.
bool check_manifest_path(std::string_view path);

// The path in double quotation marks: backslash and quotation mark escaped with a backslash, tab,
// carriage return, line feed and NUL as \t \r \n \0, other control and non-printable characters
// as \u{hex}.
std::string quote_path(std::string_view path);

// "bad manifest: the path " + quoted path + " isn't inside the install".
std::string refused_path_text(std::string_view path);

}  // namespace qz
