// How Windows reads the names in a path: the clean-up of trailing dots and spaces that its file
// calls make, the device names that reach a device instead of a file, and the letter case that it
// ignores. Pure text rules, kept here so that they are tested on every build, and shared by the
// launcher (which file a list's path means) and the publisher (which names it refuses).
#pragma once
#include <string>
#include <string_view>

namespace qz {

// A name as Windows file calls use it (GetFullPathNameW does this to every path that is not in
// the long form): the last name of a path loses all its trailing dots and spaces ("x.bin. " is
// "x.bin", "..." is ""); a folder name before it loses one trailing dot ("data." is "data",
// "a.." is "a.", "a. " stays). "." and ".." are not names and stay as they are.
std::string_view windows_clean_name(std::string_view name, bool last);

// True for a name that Windows opens as a device whatever folder it is in: CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, COM and LPT with a superscript 1, 2 or 3, and the console's CONIN$ and
// CONOUT$, in any ASCII letter case, also with an extension or trailing spaces before it
// ("nul.txt", "Com1 .tar.gz", "con.").
bool is_windows_device_name(std::string_view name);

// True for a name with the shape of the short alias that NTFS gives a long name ("LONGFI~1.BIN"
// for "longfilename.bin", made by default on the system volume): a base of one to eight bytes
// whose last "~" is followed by digits only and preceded by something, and at most one "." with
// up to three bytes after it. Such a name may open another file of the same folder, which nothing
// short of asking the volume tells.
bool is_short_name_shape(std::string_view name);

// The upper case of a character as names are compared here. Windows compares names by
// upper-casing each UTF-16 unit with a table and comparing the units (NTFS keeps the table on the
// volume, made from Unicode's simple upper-case mapping by the Windows version that formatted
// it). The table here is that mapping of Unicode 15.0 for the Basic Multilingual Plane
// (UnicodeData.txt): "é" is "É", "ß" stays "ß", no character becomes two. Characters beyond that
// plane stay as they are, as Windows leaves their surrogate units. Unicode keeps a case pair once
// it has made one, so this table merges every pair that an older volume's table merges; where it
// merges more (a pair newer than the volume), two names are taken as one file, the safe side
// for refusing a list.
char32_t windows_upper_case(char32_t c);

// The key of a relative path under a folder: two paths have the same key when Windows opens one
// file for both. Split at "/" and "\" alike; each name cleaned as above (a last name that cleans
// to nothing leaves the folder before it), upper-cased, each byte of invalid UTF-8 taken as
// U+FFFD (as the launcher hands it to Windows); the names joined with "/". "." and ".." are
// kept, not resolved (the path rules refuse them). The key replaces the content of `key`, so
// that a buffer kept between calls saves allocations.
void windows_path_key(std::string_view path, std::string& key);

}  // namespace qz
