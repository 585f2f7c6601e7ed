/*
 * Settles whether crash reports may be sent, from the stored answer when it is usable and from a
 * console question otherwise. A reply is written back as yes or no, which the next call reads
 * before it would ask again.
 */
#include "crash/consent.h"

#include "base/text.h"
#include "console/ask_line.h"
#include "platform/fs.h"

namespace qz {
namespace {

constexpr char CONSENT_FILE[] = "crash-reports.txt";

constexpr char CONSENT_TEXT[] =
    "\n"
    "A crash report helps us fix this. It holds the error and where in the game it happened,\n"
    "the game's last log lines, the game version, your Windows version and graphics card,\n"
    "and your account name. After a hard crash it also holds a minidump: the state of the\n"
    "game's threads at that moment (raw memory, which can hold fragments of what the game\n"
    "was handling then). Nothing else from your PC is sent.\n";

constexpr char CONSENT_QUESTION[] = "Send crash reports when the game crashes? [Y/n] ";

// "yes", "no" or anything else, as the consent file holds it.
std::string stored_answer(const std::string& path) {
  auto bytes = platform::read_file(path);
  // A missing file and one that is not valid UTF-8 both count as no answer, which leads to the
  // question and not to a refusal.
  if (!bytes.has_value() || !is_valid_utf8(*bytes)) return "";
  return ascii_lower(trim_white_space(*bytes));
}

}  // namespace

bool settle_crash_consent(Console& console, const std::string& install_dir) {
  const std::string path = platform::join(install_dir, CONSENT_FILE);
  const std::string stored = stored_answer(path);
  if (stored == "yes") return true;
  if (stored == "no") return false;

  console.out(CONSENT_TEXT);
  auto reply = ask_line(console, CONSENT_QUESTION);
  if (!reply.has_value()) return false;
  const std::string answer = ascii_lower(*reply);
  // Enter alone agrees, as the capital Y in the prompt suggests, and so does a reply that starts
  // with anything but n or N: "nope" refuses, "maybe" agrees.
  const bool refused = !answer.empty() && answer[0] == 'n';
  // The reply still counts for this call when the write fails.
  ignore_failure(platform::write_file(path, refused ? "no" : "yes"));
  console.out(
      std::string(refused ? "No crash reports will be sent." : "Crash reports will be sent.") +
      " (Asked once: delete " + CONSENT_FILE + " in " + install_dir + " to be asked again.)\n");
  return !refused;
}

}  // namespace qz
