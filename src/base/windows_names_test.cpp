/*
 * Tests the name rules through tables of examples, each with cases just inside and just outside a
 * rule. The last test covers the path key, where cleaning, upper-casing and the handling of
 * invalid bytes work together, by comparing the keys of two paths.
 */
#include "base/windows_names.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// What GetFullPathNameW makes of each name (probed under Wine, as Windows documents it): a last
// name loses all trailing dots and spaces, a folder name one trailing dot.
TEST(WindowsCleanName, DropsTheTrailingDotsAndSpacesThatWindowsDrops) {
  // The position matters as much as the name: "..." is empty as a last name but ".." as a folder,
  // and "a. " keeps its space as a folder because it doesn't end in a dot.
  struct Case {
    std::string name;
    bool last;
    std::string cleaned;
  } cases[] = {
      {"x.bin.", true, "x.bin"}, {"x.bin. . ", true, "x.bin"}, {"...", true, ""},
      {" .", true, ""},          {".x", true, ".x"},           {"a b", true, "a b"},
      {"a.", false, "a"},        {"a..", false, "a."},         {"a. ", false, "a. "},
      {"a ", false, "a "},       {"...", false, ".."},         {"..", true, ".."},
      {".", false, "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_clean_name(c.name, c.last), c.cleaned) << c.name << " last " << c.last;
  }
}

// The names that pass vary the letter case, the extension, the spaces before it and the
// superscript digits, which are two bytes each in UTF-8.
TEST(IsWindowsDeviceName, KnowsTheDevicesWithAnyExtensionAndCase) {
  for (const std::string name : {"con",
                                 "CON",
                                 "Prn",
                                 "aux",
                                 "nul",
                                 "com1",
                                 "COM9",
                                 "lpt1",
                                 "Lpt9",
                                 "nul.txt",
                                 "NUL.tar.gz",
                                 "con.",
                                 "con ",
                                 "con .txt",
                                 "aux..x",
                                 "com\xC2\xB9",
                                 "LPT\xC2\xB3.log",
                                 "conin$",
                                 "CONOUT$.x",
                                 "com0",
                                 "LPT0.txt"}) {
    EXPECT_TRUE(is_windows_device_name(name)) << name;
  }
  // Near misses: a leading space isn't dropped, "com10" is as long as "COM" with a superscript
  // digit but matches none, a superscript four is no device number, and "x.con" is judged by its
  // stem "x".
  for (const std::string name :
       {"", "co", "conx", "xcon", " con", "con-1", "com", "com10", "lpt00", "lpt", "auxiliary.txt",
        "c\xC3\xB3n", "com\xE2\x81\xB4", "nul_", "CONOUT", "x.con"}) {
    EXPECT_FALSE(is_windows_device_name(name)) << name;
  }
}

TEST(IsShortNameShape, KnowsTheAliasesNtfsMakes) {
  // "DATA~9." passes with an empty extension, and "LO1F2~12.TX" with a base of exactly eight
  // bytes.
  for (const std::string name :
       {"LONGFI~1.BIN", "longfi~1.bin", "A~1", "LO1F2~12.TX", "DATA~9.", "PROGRA~1.a"}) {
    EXPECT_TRUE(is_short_name_shape(name)) << name;
  }
  // Each name breaks one rule, such as nothing before the "~" in "~1", four bytes of extension in
  // "LONGF~1.BINS", ten bytes of base in "LONGFILE~1.BIN" or a letter after the digits in "a~1x".
  for (const std::string name : {"~1", "LONGF~1.BINS", "LONGFILE~1.BIN", "a~b.bin", "a~", "a~1.b.c",
                                 "a~1x", "readme.txt", "a~1b.bin"}) {
    EXPECT_FALSE(is_short_name_shape(name)) << name;
  }
}

TEST(WindowsUpperCase, UsesTheSimpleUnicodeMappingOfTheBasicPlane) {
  struct Case {
    char32_t c, upper;
  } cases[] = {
      {U'a', U'A'},
      {U'Z', U'Z'},
      {U'1', U'1'},
      {U'\u00E9', U'\u00C9'},  // é
      {U'\u00FF', U'\u0178'},  // ÿ
      {U'\u00DF', U'\u00DF'},  // ß has no one-character upper case
      {U'\u03C2', U'\u03A3'},  // final sigma
      {U'\u0434', U'\u0414'},  // Cyrillic de
      {U'\u01C6', U'\u01C4'},
      {U'\u01C5', U'\u01C4'},          // dž, Dž
      {U'\uFF41', U'\uFF21'},          // fullwidth a
      {U'\U00010428', U'\U00010428'},  // Deseret: beyond the plane, unchanged
  };
  for (const auto& c : cases) {
    // The cast makes a failure name the character by its number.
    EXPECT_EQ(windows_upper_case(c.c), c.upper) << static_cast<unsigned>(c.c);
  }
}

TEST(WindowsPathKey, IsSharedByExactlyThePathsOfOneFile) {
  const auto key = [](std::string_view path) {
    // Starts with content on purpose: a key that was appended to instead of replaced would fail
    // the exact comparison below.
    std::string k = "left over";
    windows_path_key(path, k);
    return k;
  };
  // The one check of the key's actual text; the pairs after it only compare keys with each other,
  // so a change to the format shows up here.
  EXPECT_EQ(key("data\\Sub/x.bin"), "DATA/SUB/X.BIN");
  struct Pair {
    std::string a, b;
  };
  // Each pair differs in one thing that the key must level out: separators, letter case, trailing
  // dots and spaces, a last name that cleans to nothing, or the value of an invalid byte.
  const Pair same[] = {
      {"data/a.bin", "DATA\\A.BIN"},
      {"Data/x.bin", "data/X.BIN"},
      {"d\xC3\xA9j\xC3\xA0/x", "D\xC3\x89J\xC3\x80/X"},  // déjà, DÉJÀ
      {"x.bin.", "x.bin"},
      {"x.bin ", "x.bin"},
      {"dir./x", "dir/x"},
      {"a/...", "a"},
      {"a\xFF", "A\xFE"},  // each invalid byte reaches Windows as U+FFFD
  };
  for (const auto& p : same) EXPECT_EQ(key(p.a), key(p.b)) << p.a << " | " << p.b;
  // These must stay apart: "ß" doesn't become "SS", a folder name loses no dot that has a space
  // after it and only one of two dots, and letters beyond U+FFFF keep their case.
  const Pair different[] = {
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"a. /x", "a/x"},
      {"dir../x", "dir/x"},
      {"x.bin", "x.bi"},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // a Deseret letter and its capital
  };
  for (const auto& p : different) EXPECT_NE(key(p.a), key(p.b)) << p.a << " | " << p.b;
}

}  // namespace
}  // namespace qz
