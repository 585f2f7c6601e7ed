#include "publish/release_options.h"

#include <algorithm>

#include "publish/whole_number.h"

namespace qz::publish {
namespace {

Result<unsigned> parse_release_number(const std::string& text) {
  const auto value = positive_number(text);
  if (!value) return Error{"--serve takes a release number, at least 1, not \"" + text + "\""};
  return *value;
}

Result<ReleaseCommand> parse(const std::vector<std::string>& arguments) {
  ReleaseCommand command;
  std::optional<std::string> area, serve;
  bool list = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--list") {
      if (list) return Error{"--list is given twice"};
      list = true;
      continue;
    }
    std::optional<std::string>* slot = argument == "--area"    ? &area
                                       : argument == "--serve" ? &serve
                                                               : nullptr;
    if (slot == nullptr) return Error{"--list and --serve take only --area, not " + argument};
    if (i + 1 == arguments.size()) return Error{argument + " needs a value"};
    if (slot->has_value()) return Error{argument + " is given twice"};
    *slot = arguments[++i];
  }
  if (list && serve) return Error{"--list and --serve go alone"};
  if (!area || area->empty()) return Error{"--area is missing"};
  command.area = *area;
  if (serve) {
    auto number = parse_release_number(*serve);
    if (!number.has_value()) return number.error();
    command.serve = *number;
  }
  return command;
}

}  // namespace

std::optional<Result<ReleaseCommand>> parse_release_command(
    const std::vector<std::string>& arguments) {
  if (std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "--list" || argument == "--serve";
      })) {
    return std::nullopt;
  }
  return parse(arguments);
}

}  // namespace qz::publish
