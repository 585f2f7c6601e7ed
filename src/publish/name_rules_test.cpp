/*
 * Pins down which paths a release may hold and the exact wording of each refusal. The first test
 * feeds single paths to path_refusal, both refused ones and near misses that must pass. The second
 * gives refuse_paths whole sets, where a path can be refused because of another one.
 */
#include "publish/name_rules.h"

#include <gtest/gtest.h>

namespace qz::publish {
namespace {

TEST(PathRefusal, NamesWindowsOrTheLauncherCannotHold) {
  // path_refusal gives the first reason it meets, so the expected text also fixes the order of its
  // checks. For example, ".." ends in a dot, but the per-name check skips it and the install
  // folder rule answers instead. The bytes C2 B9 are a superscript one, which Windows also accepts
  // as a device digit.
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"con", "a device name on Windows"},
      {"data/CON.txt", "a device name on Windows"},
      {"Aux.tar.gz", "a device name on Windows"},
      {"nul .txt", "a device name on Windows"},
      {"prn", "a device name on Windows"},
      {"com1", "a device name on Windows"},
      {"LPT9.log", "a device name on Windows"},
      {"com\xC2\xB9", "a device name on Windows"},
      {"logs/CONIN$.txt", "a device name on Windows"},
      {"a./b", "a name ending in a dot or a space, which Windows drops"},
      {"b ", "a name ending in a dot or a space, which Windows drops"},
      {"a<b", "the character <, which Windows does not allow in names"},
      {"a>b", "the character >, which Windows does not allow in names"},
      {"c:d", "the character :, which Windows does not allow in names"},
      {"a\"b", "the character \", which Windows does not allow in names"},
      {"a|b", "the character |, which Windows does not allow in names"},
      {"what?", "the character ?, which Windows does not allow in names"},
      {"x/*", "the character *, which Windows does not allow in names"},
      {"a\\b", "a backslash, which Windows reads as a folder separator"},
      {"tab\there", "a control character in a name"},
      {"line\n", "a control character in a name"},
      {"bad\xFF", "a name that is not valid UTF-8 text"},
      {"\xED\xA0\x80", "a name that is not valid UTF-8 text"},  // an unpaired surrogate
      {"..", "a path the launcher refuses (it leaves the install folder)"},
      {"a/../b", "a path the launcher refuses (it leaves the install folder)"},
      {"state.json", "the launcher's own state.json in the install folder"},
      {"STATE.JSON", "the launcher's own state.json in the install folder"},
      {"Crashes/x.dmp", "the launcher's own crashes in the install folder"},
      {"password.dat", "the launcher's own password.dat in the install folder"},
      {"Account.TXT", "the launcher's own account.txt in the install folder"},
      {"vantorra.exe.old", "the launcher's own Vantorra.exe.old in the install folder"},
      {"data/LONGFI~1.BIN",
       "the shape of a Windows short name (like LONGFI~1.BIN), which can open another file"},
      {"progra~2.x/y",
       "the shape of a Windows short name (like LONGFI~1.BIN), which can open another file"},
      {"COM0.txt", "a device name on Windows"},
      {"lpt0", "a device name on Windows"},
      {"vantorra.exe", "a letter-case variant of the launcher's own file Vantorra.exe"},
      {"VANTORRA.EXE", "a letter-case variant of the launcher's own file Vantorra.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_refusal(c.path), c.reason) << c.path;
  // Near misses: the launcher's files are reserved only directly in the install folder, so
  // "data/state.json" and "bin/vantorra.exe" pass. "Vantorra.exe" passes in its exact spelling
  // only, "com10" and "com00" have a digit too many for a device, and "a~b.bin" has no digit after
  // the tilde.
  for (std::string accepted :
       {"Vantorra.exe", "bin/vantorra.exe", "console", "com10", "lpt", "con-x.txt", "a/.hidden",
        "...x", "caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9", "client/corvale-mw2.exe", "data/state.json",
        "a~b.bin", "version.txt.bak", "com00"}) {
    EXPECT_EQ(path_refusal(accepted), "") << accepted;
  }
}

TEST(RefusePaths, ListsEveryOffenderOnceSortedWithPathsThatMeetOnWindows) {
  // Unsorted on purpose. "fine/a" and "Fine/b" merely share a folder on Windows, so neither is
  // refused.
  const std::vector<std::string> paths = {
      "ok.txt",          "Data/Tex.pak", "data/tex.PAK", "caf\xC3\xA9.txt",
      "CAF\xC3\x89.TXT", "models",       "Models/x.bin", "aux",
      "fine/a",          "Fine/b",       "pak.bin",      "PAK.bin.Part"};
  // Capitals sort before small letters in byte order, so "Data/Tex.pak" stays and "data/tex.PAK"
  // is refused. A download name is refused whatever its place: "PAK.bin.Part" sorts before
  // "pak.bin" and still loses. The accented pair shows that letter case is ignored beyond ASCII
  // too.
  const std::vector<Refusal> expected = {
      {"PAK.bin.Part", "the download name of \"pak.bin\", which the launcher resumes"},
      {"aux", "a device name on Windows"},
      {"caf\xC3\xA9.txt", "differs only in letter case from \"CAF\xC3\x89.TXT\""},
      {"data/tex.PAK", "differs only in letter case from \"Data/Tex.pak\""},
      {"models", "a file where \"Models/x.bin\" needs a folder"},
  };
  EXPECT_EQ(refuse_paths(paths), expected);
  // Only a file can block a folder: the prefix "b" of "b/c" and "B/d" is no file's key.
  EXPECT_TRUE(refuse_paths({"a", "b/c", "B/d"}).empty());
}

}  // namespace
}  // namespace qz::publish
