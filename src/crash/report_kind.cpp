/*
 * Walks the text line by line without copying it and lets the first line that begins with the
 * label decide the kind.
 */
#include "crash/report_kind.h"

#include "base/text.h"

namespace qz {
namespace {

constexpr int LINES_SEARCHED = 20;
constexpr std::string_view KIND_LABEL = "kind:";

}  // namespace

std::string report_kind(std::string_view text) {
  for (int n = 0; n < LINES_SEARCHED && !text.empty(); ++n) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line break uses up the whole text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < KIND_LABEL.size() || !line.starts_with(KIND_LABEL)) continue;
    const std::string_view kind = trim_white_space(line.substr(KIND_LABEL.size()));
    if (kind == "native" || kind == "panic") return std::string(kind);
    // An unknown kind settles the matter; later "kind:" lines are not consulted.
    return "exit";
  }
  return "exit";
}

}  // namespace qz
