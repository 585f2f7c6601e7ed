#include "publish/options.h"

#include "publish/whole_number.h"

namespace qz::publish {
namespace {

Result<unsigned> parse_keep(const std::string& text) {
  const auto value = positive_number(text);
  if (!value) {
    return Error{"--keep takes a whole number of releases, at least 1, not \"" + text + "\""};
  }
  return *value;
}

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  std::optional<std::string> area, version, game, hd, hd_version, keep;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::string>* slot = argument == "--area"         ? &area
                                       : argument == "--version"    ? &version
                                       : argument == "--hd"         ? &hd
                                       : argument == "--hd-version" ? &hd_version
                                       : argument == "--keep"       ? &keep
                                                                    : nullptr;
    if (slot != nullptr) {
      if (i + 1 == arguments.size()) return Error{argument + " needs a value"};
      if (slot->has_value()) return Error{argument + " is given twice"};
      *slot = arguments[++i];
    } else if (argument.starts_with("--")) {
      return Error{"unknown option " + argument};
    } else if (game) {
      return Error{"one game folder only, not also \"" + argument + "\""};
    } else {
      game = argument;
    }
  }
  if (!area) return Error{"--area is missing"};
  if (!version) return Error{"--version is missing"};
  if (!game) return Error{"the game folder is missing"};
  if (hd.has_value() != hd_version.has_value()) {
    return Error{"--hd and --hd-version go together"};
  }
  if (area->empty() || game->empty() || (hd && hd->empty())) {
    return Error{"a folder is given as an empty text"};
  }
  options.area = *area;
  options.version = *version;
  options.game_folder = *game;
  options.hd_folder = hd;
  options.hd_version = hd_version.value_or("");
  if (keep) {
    auto count = parse_keep(*keep);
    if (!count.has_value()) return count.error();
    options.keep = *count;
  }
  return options;
}

}  // namespace qz::publish
