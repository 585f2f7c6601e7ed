#include "update/update_game.h"

#include "format/file_area.h"
#include "update/download.h"
#include "update/list_trust.h"
#include "update/plan.h"
#include "update/version_file.h"

namespace qz {

Result<Manifest> update_game(const std::string& install_dir, ApiClient& api, Console& console,
                             platform::FileSystem& files, Timing& timing) {
  console.out("Checking for updates...\n");
  auto reply = api.send_request(api.file_request("GET", GAME_LIST));
  if (!reply.has_value()) return Error{describe_failure(reply.error())};
  auto manifest = read_trusted_game_list(**reply, install_dir, files);
  if (!manifest.has_value()) return Error{"bad manifest: " + manifest.error().text};
  // The announced version is kept even when the download that follows fails.
  write_version(install_dir, manifest->version);
  auto plan = plan_files(install_dir, manifest->files);
  if (!plan.has_value()) return plan.error();
  if (plan->empty()) {
    console.out("Up to date (version " + manifest->version + ").\n\n");
    return manifest;
  }
  auto downloaded = download_files(install_dir, *plan, api, console, files, timing);
  if (!downloaded.has_value()) return downloaded.error();
  console.out("\nUpdated to version " + manifest->version + ".\n\n");
  return manifest;
}

}  // namespace qz
