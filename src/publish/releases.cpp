/*
 * Reads a kept release's lists into a Release and writes the text of --list from it. read_release
 * stops at the first list it can't read, while list_releases puts that error in the release's own
 * line and goes on with the others.
 */
#include "publish/releases.h"

#include "base/utc_time.h"
#include "format/file_area.h"
#include "format/strict_reader.h"
#include "platform/fs.h"

namespace qz::publish {
namespace {

Result<Manifest> read_list(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text.has_value()) return wrap("can't read " + path + ": ", text.error());
  auto list = parse_manifest(*text);
  if (!list.has_value()) return wrap("can't read " + path + ": ", list.error());
  return list;
}

// Game and HD pack are added up into one count and one size: a game of 12 and 4 bytes without HD
// gives "2 file(s), 16 bytes".
std::string release_line(const Release& release) {
  std::size_t files = release.game.files.size();
  std::uint64_t bytes = 0;
  for (const Entry& entry : release.game.files) bytes += entry.size;
  std::string version = "version " + release.game.version;
  if (release.hd) {
    files += release.hd->files.size();
    for (const Entry& entry : release.hd->files) bytes += entry.size;
    version += ", HD " + release.hd->version;
  }
  return version + ", " + utc_minute(release.made_unix) + ", " + std::to_string(files) +
         " file(s), " + std::to_string(bytes) + " bytes" + (release.signed_lists ? ", signed" : "");
}

}  // namespace

Result<Release> read_release(const Area& area, unsigned number) {
  Release release;
  release.number = number;
  const std::string game_list = platform::join(area.release(number), GAME_LIST);
  auto game = read_list(game_list);
  if (!game.has_value()) return game.error();
  release.game = std::move(*game);
  // Only the game list decides whether a release counts as signed or stated; the HD list's members
  // are not asked.
  release.signed_lists = !release.game.signatures.empty();
  release.stated_lists = !release.game.key_statements.empty();
  auto made = platform::metadata(game_list);
  if (!made.has_value()) return wrap("can't look at " + game_list + ": ", made.error());
  // The time is the list file's modification time, so writing that file again changes what --list
  // shows.
  release.made_unix = made->modified_unix;
  const std::string hd_list = platform::join(area.release(number), HD_LIST);
  // The HD pack is optional: without its list hd stays empty, but a list that is there and can't
  // be read fails the whole release.
  if (platform::metadata(hd_list).has_value()) {
    auto hd = read_list(hd_list);
    if (!hd.has_value()) return hd.error();
    release.hd = std::move(*hd);
  }
  return release;
}

Result<std::string> list_releases(const Area& area) {
  auto served = area.served_release();
  if (!served.has_value()) return served.error();
  auto numbers = area.release_numbers();
  if (!numbers.has_value()) return numbers.error();
  if (numbers->empty()) return Error{"no releases in " + area.releases()};
  std::string text;
  for (const unsigned number : *numbers) {
    auto release = read_release(area, number);
    // An area that serves nothing compares unequal to every number, so no line is marked.
    text += (*served == number ? "* " : "  ") + std::to_string(number) + ": " +
            (release.has_value() ? release_line(*release) : release.error().text) +
            (*served == number ? " (served)" : "") + "\n";
  }
  return text;
}

}  // namespace qz::publish
