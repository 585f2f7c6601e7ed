#include "update/hd_pack.h"

#include <algorithm>
#include <iterator>

#include "base/text.h"
#include "console/ask_line.h"
#include "format/file_area.h"
#include "platform/fs.h"
#include "update/download.h"
#include "update/format_size.h"
#include "update/list_trust.h"
#include "update/plan.h"

namespace qz {
namespace {

// Errors that end the run even from the optional pack: the player must act on them.
bool ends_the_run(std::string_view text) {
  return text == WRONG_CREDENTIALS_TEXT || text == DOWNLOAD_REFUSED_TEXT ||
         text == TOO_MANY_TRIES_TEXT;
}

bool is_marker(const Entry& entry) {
  return is_hd_marker(entry.path);
}

// Any kind of file-system entry counts, a dangling link included.
bool exists(const std::string& path) {
  return platform::link_metadata(path).has_value();
}

// Asks whether to fetch the pack; a no is remembered in the decline file. Error: no answer could
// be read.
Result<bool> player_wants_pack(const std::string& install_dir, const Manifest& list,
                               Console& console) {
  console.out("Optional: the HD pack, higher-resolution textures, models and sounds (" +
              format_size(total_size(list.files)) +
              ").\nSwitch it on and off in the game: Options > Graphics > HD Textures and "
              "Models.\n");
  auto answer = ask_line(console, "Download HD pack? [y/N] ");
  if (!answer.has_value()) return answer.error();
  const std::string declined = platform::join(install_dir, HD_DECLINED_FILE);
  if (is_yes(*answer)) {
    ignore_failure(platform::remove_file(declined));
    return true;
  }
  ignore_failure(platform::write_file(declined, "no\n"));
  console.out("Skipped. To get it later, run the launcher with --hd.\n\n");
  return false;
}

// The download run deletes the marker, so it is fetched again whenever anything is, and last:
// it may exist only once every other file of the pack has been verified.
void fetch_marker_last(std::vector<Entry>& plan, const Manifest& list) {
  if (std::none_of(plan.begin(), plan.end(), is_marker)) {
    std::copy_if(list.files.begin(), list.files.end(), std::back_inserter(plan), is_marker);
  }
  std::stable_partition(plan.begin(), plan.end(), [](const Entry& e) { return !is_marker(e); });
}

}  // namespace

Result<void> update_hd_pack(const std::string& install_dir, const Manifest& game_list,
                            ApiClient& api, Console& console,
                            const std::vector<std::string>& arguments, platform::FileSystem& files,
                            Timing& timing) {
  auto reply = api.send_request(api.file_request("GET", HD_LIST));
  if (!reply.has_value()) {
    if (reply.error().status == 404) return ok();  // the server offers no HD pack
    const std::string text = describe_failure(reply.error());
    if (text == WRONG_CREDENTIALS_TEXT) return Error{text};
    console.out("(The HD pack could not be checked, skipped: " + text + ".)\n\n");
    return ok();
  }
  auto list = read_trusted_hd_list(**reply, game_list);
  if (!list.has_value()) {
    console.out("(The HD pack's list is unreadable, skipped: " + list.error().text + ".)\n\n");
    return ok();
  }

  if (!exists(platform::join(install_dir, HD_MARKER))) {
    const bool asked_again =
        std::find(arguments.begin(), arguments.end(), HD_SWITCH) != arguments.end();
    if (exists(platform::join(install_dir, HD_DECLINED_FILE)) && !asked_again) return ok();
    auto wanted = player_wants_pack(install_dir, *list, console);
    if (!wanted.has_value()) return wanted.error();
    if (!*wanted) return ok();
  }

  auto plan = plan_files(install_dir, list->files);
  if (!plan.has_value()) return plan.error();
  if (plan->empty()) return ok();  // the pack is complete
  fetch_marker_last(*plan, *list);

  auto downloaded = download_files(install_dir, *plan, api, console, files, timing);
  if (downloaded.has_value()) {
    console.out("\nHD pack installed (" + list->version + ").\n\n");
    return ok();
  }
  const std::string& text = downloaded.error().text;
  if (ends_the_run(text)) return downloaded.error();
  // What was verified stays installed and the ".part" file stays for the next run's resume.
  console.out("\nThe HD pack download stopped (" + text + "); it resumes next time.\n\n");
  return ok();
}

}  // namespace qz
