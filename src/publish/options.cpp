/*
 * Turns the publish command line into Options, or into an Error that names the option at fault.
 * parse_options first collects raw texts, then checks which options go together, and only then
 * checks and copies the values. The small parsers for keep, validity, statement and signing key
 * each handle one option group. main tries the statement and release commands first, so --serve,
 * --resign and --make-statement appear in the help text but have no slot here.
 */
#include "publish/options.h"

#include "publish/whole_number.h"

#include "base/text.h"
#include "format/launcher_files.h"
#include "format/manifest_path.h"

namespace qz::publish {
namespace {

// A version is shown by the launcher and written to the player's version.txt: one line of text.
Result<void> check_version(const std::string& option, std::string_view text) {
  // Built before the loop below, which eats the text it quotes.
  const Error refused{option + " takes 1 to 64 bytes of printable UTF-8 text on one line, not " +
                      quote_path(text)};
  // The limit counts bytes, not characters. UTF-8 is checked here because the loop then takes the
  // text apart by code points.
  if (text.empty() || text.size() > 64 || !is_valid_utf8(text)) return refused;
  while (!text.empty()) {
    if (!is_printable(take_code_point(text))) return refused;
  }
  return ok();
}

// The seconds of --valid-for: whole days ("14d") or hours ("36h"), up to ten years.
Result<std::uint64_t> parse_valid_for(const std::string& text) {
  constexpr std::uint64_t HOUR = 3600, DAY = 24 * HOUR, MOST = 3650 * DAY;
  const Error refused{
      "--valid-for takes whole days or hours, such as 14d or 36h, up to 3650d, not \"" + text +
      "\""};
  // Two characters are the least that can hold a digit and a unit; the size test also keeps back()
  // off an empty text.
  if (text.size() < 2 || (text.back() != 'd' && text.back() != 'h')) return refused;
  const auto count = positive_number(std::string_view(text).substr(0, text.size() - 1));
  if (!count) return refused;
  // "36h" gives 36 * 3600 = 129600 seconds, "14d" gives 14 * 86400 = 1209600.
  const std::uint64_t seconds = *count * (text.back() == 'd' ? DAY : HOUR);
  // The limit applies to the seconds, so it is the same in both units: 3650d and 87600h pass,
  // 87601h doesn't.
  if (seconds > MOST) return refused;
  return seconds;
}

}  // namespace

Result<unsigned> parse_keep(const std::string& text) {
  const auto value = positive_number(text);
  if (!value) {
    return Error{"--keep takes a whole number of releases, at least 1, not \"" + text + "\""};
  }
  return *value;
}

Result<std::optional<std::uint64_t>> signed_validity(const std::optional<std::string>& valid_for,
                                                     bool signing) {
  // No --valid-for is not an error: the lists then carry no expiry.
  if (!valid_for) return std::optional<std::uint64_t>();
  // Checked before the value is parsed, so without a key the missing --sign-key is reported even
  // if the duration is malformed too.
  if (!signing) return Error{"--valid-for goes with --sign-key"};
  auto seconds = parse_valid_for(*valid_for);
  if (!seconds.has_value()) return seconds.error();
  return std::optional(*seconds);
}

Result<std::optional<std::string>> statement_file(const std::optional<std::string>& statement,
                                                  bool signing) {
  // Only the pairing is checked here; the file is read later, once the key is open.
  if (statement && !signing) return Error{"--statement goes with --sign-key"};
  return statement;
}

Result<std::optional<SigningKeyOptions>> signing_options(
    const std::optional<std::string>& sign_key, const std::optional<std::string>& pass_file,
    const std::optional<std::string>& pkcs11_module) {
  // The passphrase file and the module mean nothing without a key. When both are given without
  // one, the message names --pass-file.
  if ((pass_file || pkcs11_module) && !sign_key) {
    return Error{std::string(pass_file ? "--pass-file" : "--pkcs11-module") +
                 " goes with --sign-key"};
  }
  if (!sign_key) return std::optional<SigningKeyOptions>();
  return std::optional(SigningKeyOptions{*sign_key, pass_file, pkcs11_module});
}

Result<Options> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  std::optional<std::string> area, version, game, hd, hd_version, keep, sign_key, pass_file,
      pkcs11_module, valid_for, statement;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Points at the local that receives the option's value. A null slot leaves --help, --check,
    // unknown options and the game folder to the branches below, so a new option with a value
    // needs a variable and a line here.
    std::optional<std::string>* slot = argument == "--area"            ? &area
                                       : argument == "--version"       ? &version
                                       : argument == "--hd"            ? &hd
                                       : argument == "--hd-version"    ? &hd_version
                                       : argument == "--keep"          ? &keep
                                       : argument == "--sign-key"      ? &sign_key
                                       : argument == "--pass-file"     ? &pass_file
                                       : argument == "--pkcs11-module" ? &pkcs11_module
                                       : argument == "--valid-for"     ? &valid_for
                                       : argument == "--statement"     ? &statement
                                                                       : nullptr;
    // Ends parsing at once: later arguments aren't looked at and nothing is required, but an error
    // in an earlier argument has already been returned.
    if (argument == "--help") {
      options.help = true;
      return options;
    }
    if (slot != nullptr) {
      // The next argument is taken as the value whatever it looks like, which lets "--pass-file -"
      // through.
      if (i + 1 == arguments.size()) return Error{argument + " needs a value"};
      // A repeated option is refused rather than letting the last one win.
      if (slot->has_value()) return Error{argument + " is given twice"};
      *slot = arguments[++i];
    } else if (argument == "--check") {
      options.check = true;
    } else if (argument.starts_with("--")) {
      // Two dashes mark an option; anything else is taken as the game folder.
      return Error{"unknown option " + argument};
    } else if (game) {
      return Error{"one game folder only, not also \"" + argument + "\""};
    } else {
      game = argument;
    }
  }
  // These pairings are checked ahead of the --check exit, so they hold for that mode too.
  auto signing = signing_options(sign_key, pass_file, pkcs11_module);
  if (!signing.has_value()) return signing.error();
  options.signing = std::move(*signing);
  auto validity = signed_validity(valid_for, options.signing.has_value());
  if (!validity.has_value()) return validity.error();
  options.valid_for = *validity;
  auto stated = statement_file(statement, options.signing.has_value());
  if (!stated.has_value()) return stated.error();
  options.statement = *stated;
  // Checking a key needs no area, version or game folder. Those given are neither checked nor
  // copied into the options.
  if (options.check) {
    if (!sign_key) return Error{"--check checks the key given with --sign-key"};
    return options;
  }
  if (!area) return Error{"--area is missing"};
  if (!version) return Error{"--version is missing"};
  if (!game) return Error{"the game folder is missing"};
  // True when just one of the two is given.
  if (hd.has_value() != hd_version.has_value()) {
    return Error{"--hd and --hd-version go together"};
  }
  if (area->empty() || game->empty() || (hd && hd->empty())) {
    return Error{"a folder is given as an empty text"};
  }
  if (auto checked = check_version("--version", *version); !checked.has_value()) {
    return checked.error();
  }
  // Without an HD pack, "x" stands in as a version that passes the check.
  if (auto checked = check_version("--hd-version", hd_version.value_or("x"));
      !checked.has_value()) {
    return checked.error();
  }
  options.area = *area;
  options.version = *version;
  options.game_folder = *game;
  options.hd_folder = hd;
  // An empty HD version goes with an unset HD folder; a given one can't be empty, as check_version
  // refuses that.
  options.hd_version = hd_version.value_or("");
  // Without --keep the default in Options stands.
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
      "  --sign-key KEY      sign both lists with the studio's list key (a PEM file "
      "only its owner can read, or a pkcs11: URI with --pkcs11-module); the passphrase "
      "or PIN is the first line of --pass-file FILE (- for standard input)\n"
      "  --valid-for D       signed lists expire after D (14d, 36h): keyed launchers "
      "refuse them from then on, so --resign must run before\n"
      "  --statement FILE    the key statement (of --make-statement) the signed lists "
      "carry, for launchers built with root keys; it must name the --sign-key key\n"
      "  --serve N           serve kept release N (signed again under a new serial "
      "with --sign-key)\n"
      "  --resign            sign the served release's lists again, under a new serial "
      "and validity\n"
      "  --make-statement FILE  write the key statement of epoch --epoch N, signed with the "
      "root key of --sign-key, that names the list keys of --list-keys PUBLIC_KEYS (a PEM file "
      "of public keys), valid for --valid-for D when given\n"
      "  --help              this text\n"
      "Refused in the game folder, in any letter case: the launcher's own files "
      "in the install folder (";
  // Empty before the first name, a comma afterwards, so the list has no stray separator.
  const char* separator = "";
  // The names come from the launcher's own list, so the help follows when that list changes.
  for (const std::string_view name : LAUNCHER_FILES) {
    text.append(separator).append(name);
    separator = ", ";
  }
  // Closes the parenthesis that the text above leaves open for the names.
  return text +
         "), device names (CON, NUL, COM0 to COM9, LPT0 to LPT9, ...), short-name shapes "
         "(LONGFI~1.BIN), a file with the name of another plus \".part\", names Windows cannot "
         "hold or holds as one, links and other non-files.\n";
}

}  // namespace qz::publish
