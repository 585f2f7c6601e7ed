#include "publish/options.h"

#include "publish/whole_number.h"

#include "base/text.h"
#include "format/launcher_files.h"
#include "format/manifest_path.h"

namespace qz::publish {
namespace {

Result<unsigned> parse_keep(const std::string& text) {
  const auto value = positive_number(text);
  if (!value) {
    return Error{"--keep takes a whole number of releases, at least 1, not \"" + text + "\""};
  }
  return *value;
}

// A version is shown by the launcher and written to the player's version.txt: one line of text.
Result<void> check_version(const std::string& option, std::string_view text) {
  const Error refused{option + " takes 1 to 64 bytes of printable UTF-8 text on one line, not " +
                      quote_path(text)};
  if (text.empty() || text.size() > 64 || !is_valid_utf8(text)) return refused;
  while (!text.empty()) {
    if (!is_printable(take_code_point(text))) return refused;
  }
  return ok();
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
    if (argument == "--help") {
      options.help = true;
      return options;
    }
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
  if (auto checked = check_version("--version", *version); !checked.has_value()) {
    return checked.error();
  }
  if (auto checked = check_version("--hd-version", hd_version.value_or("x"));
      !checked.has_value()) {
    return checked.error();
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

std::string help_text() {
  std::string text =
      std::string(USAGE) +
      "\n\n"
      "Publishes GAME_FOLDER (and HD_FOLDER, under hd/) as a new release of the file "
      "area AREA and switches AREA/files, which the web server serves, to it in one "
      "step; players see the release before or the new one, never a mix.\n"
      "  --area AREA         the file area (made when missing)\n"
      "  --version VERSION   the game's version that players see: 1 to 64 bytes of "
      "printable UTF-8 on one line\n"
      "  --hd HD_FOLDER      the HD pack's files, with --hd-version HD_VERSION\n"
      "  --keep N            releases kept, the new one among them (3): a player "
      "still downloading from a removed release starts again\n"
      "  --help              this text\n"
      "Refused in the game folder, in any letter case: the launcher's own files "
      "in the install folder (";
  const char* separator = "";
  for (const std::string_view name : kLauncherFiles) {
    text.append(separator).append(name);
    separator = ", ";
  }
  return text +
         "), device names (CON, NUL, COM0 to COM9, LPT0 to LPT9, ...), short-name shapes "
         "(LONGFI~1.BIN), a file with the name of another plus \".part\", names Windows cannot "
         "hold or holds as one, links and other non-files.\n";
}

}  // namespace qz::publish
