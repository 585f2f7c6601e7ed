#include "publish/served_until.h"

#include <charconv>
#include <string_view>

#include "platform/file_system.h"
#include "platform/fs.h"

namespace qz::publish {
namespace {

std::string served_until_file(const Area& area) {
  return platform::join(area.root(), "served-until");
}

// "N T" as written; none for anything else.
std::optional<std::pair<unsigned, std::uint64_t>> parse_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  unsigned number = 0;
  std::uint64_t time = 0;
  const char* end = line.data() + line.size();
  const auto [after_number, number_fault] =
      std::from_chars(line.data(), line.data() + space, number);
  const auto [after_time, time_fault] = std::from_chars(line.data() + space + 1, end, time);
  if (number_fault != std::errc() || after_number != line.data() + space ||
      time_fault != std::errc() || after_time != end || number == 0) {
    return std::nullopt;
  }
  return std::pair{number, time};
}

std::string text_of(const ServedUntil& times) {
  std::string text;
  for (const auto& [number, time] : times) {
    text += std::to_string(number) + " " + std::to_string(time) + "\n";
  }
  return text;
}

}  // namespace

ServedUntil read_served_until(const Area& area) {
  ServedUntil times;
  auto text = platform::read_file(served_until_file(area));
  if (!text.has_value()) return times;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short is no line
    if (const auto line = parse_line(rest.substr(0, end))) times[line->first] = line->second;
    rest.remove_prefix(end + 1);
  }
  return times;
}

Result<void> record_switch_away(const Area& area, unsigned next, std::uint64_t now) {
  auto served = area.served_release();
  auto numbers = area.release_numbers();
  if (!served.has_value()) return served.error();
  if (!numbers.has_value()) return numbers.error();
  const ServedUntil known = read_served_until(area);
  auto began = platform::link_metadata(area.served_link());
  const std::uint64_t served_began = began.has_value() ? began->modified_unix : now;
  ServedUntil times;
  for (const unsigned number : *numbers) {
    if (number == next) continue;  // served from now on
    if (number == *served) {
      times[number] = now;
    } else if (const auto line = known.find(number); line != known.end()) {
      times[number] = line->second;
    } else {
      times[number] = std::min(served_began, now);
    }
  }
  platform::Disk disk;
  const std::string file = served_until_file(area);
  if (auto written = platform::replace_file(disk, file, text_of(times)); !written.has_value()) {
    return wrap("can't write " + file + ": ", written.error());
  }
  return ok();
}

}  // namespace qz::publish
