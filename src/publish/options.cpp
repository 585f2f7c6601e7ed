#include "publish/options.h"

#include <charconv>

namespace qz::publish {
namespace {

Result<unsigned> parse_keep(const std::string& text) {
  unsigned value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size() || value == 0) {
    return Error{"--keep takes a whole number of releases, at least 1, not \"" + text + "\""};
  }
  return value;
}

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  std::optional<std::string> area, version, game, hd, hd_version, keep, sign_key, pass_file,
      pkcs11_module;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::string>* slot = argument == "--area"            ? &area
                                       : argument == "--version"       ? &version
                                       : argument == "--hd"            ? &hd
                                       : argument == "--hd-version"    ? &hd_version
                                       : argument == "--keep"          ? &keep
                                       : argument == "--sign-key"      ? &sign_key
                                       : argument == "--pass-file"     ? &pass_file
                                       : argument == "--pkcs11-module" ? &pkcs11_module
                                                                       : nullptr;
    if (slot != nullptr) {
      if (i + 1 == arguments.size()) return Error{argument + " needs a value"};
      if (slot->has_value()) return Error{argument + " is given twice"};
      *slot = arguments[++i];
    } else if (argument == "--check") {
      options.check = true;
    } else if (argument.starts_with("--")) {
      return Error{"unknown option " + argument};
    } else if (game) {
      return Error{"one game folder only, not also \"" + argument + "\""};
    } else {
      game = argument;
    }
  }
  if ((pass_file || pkcs11_module) && !sign_key) {
    return Error{std::string(pass_file ? "--pass-file" : "--pkcs11-module") +
                 " goes with --sign-key"};
  }
  if (sign_key) options.signing = SigningKeyOptions{*sign_key, pass_file, pkcs11_module};
  if (options.check) {
    if (!sign_key) return Error{"--check checks the key given with --sign-key"};
    return options;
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
