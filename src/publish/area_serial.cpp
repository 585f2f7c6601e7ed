#include "publish/area_serial.h"

#include <algorithm>
#include <charconv>

#include "format/list_signature.h"
#include "platform/file_system.h"
#include "platform/fs.h"
#include "publish/releases.h"

namespace qz::publish {
namespace {

std::string serial_file(const Area& area) {
  return platform::join(area.root(), "list-serial");
}

// The serial of the signature of the served release's game list; 0 when it has none.
std::uint64_t served_serial(const Area& area, std::optional<unsigned> served) {
  if (!served) return 0;
  auto release = read_release(area, *served);
  if (!release.has_value()) return 0;
  auto signature = read_list_signature(release->game.signatures);
  return signature.has_value() ? signature->serial : 0;
}

}  // namespace

Result<std::uint64_t> next_area_serial(const Area& area, std::optional<unsigned> served) {
  std::uint64_t kept = 0;
  const std::string file = serial_file(area);
  if (platform::metadata(file).has_value()) {
    auto text = platform::read_file(file);
    if (!text.has_value()) return wrap("can't read " + file + ": ", text.error());
    const char* end = text->data() + text->size();
    const auto [stop, fault] = std::from_chars(text->data(), end, kept);
    if (text->empty() || fault != std::errc() || stop != end || kept > MAX_LIST_SERIAL) {
      return Error{file + " holds no serial; it must hold the last serial in decimal digits"};
    }
  }
  const std::uint64_t last = std::max(kept, served_serial(area, served));
  if (last >= MAX_LIST_SERIAL) return Error{"the serials of " + area.root() + " have run out"};
  return last + 1;
}

Result<void> keep_area_serial(const Area& area, std::uint64_t serial) {
  platform::Disk disk;
  const std::string file = serial_file(area);
  auto kept = platform::replace_file(disk, file, std::to_string(serial));
  if (!kept.has_value()) return wrap("can't write " + file + ": ", kept.error());
  return ok();
}

}  // namespace qz::publish
