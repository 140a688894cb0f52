// Help > "Open logs...". xdg-open stays as long as the file manager it runs when no desktop session
// hands the folder on, so it is not waited for: each frame looks whether a run has ended, and one that
// ended with a failure (xdg-open finds no handler for folders, or the handler failed) is told to the
// user with the folder's path, so the logs can be found by hand.
#include <fmt/format.h>

#include "KavoDisplayCommon/config/app_files.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "core/desktop/xdg_open.h"
#include "core/log/logger.h"

namespace kd {
namespace {

void tell_folder_not_opened(MainView& view, const kavo::fbstring& folder) {
  view.queue_error_msg(
      fmt::format("{}\n\n{}", locale_pgettext(nullptr, "Could not open the log folder. Its files are in:"), folder),
      {});
}

}  // namespace

void MainView::open_log_folder() {
  const kavo::fbstring folder = FileUtils::get_kd_app_dir();
  const pid_t run = kavo::core::utils::start_watched_xdg_open(kavo::core::utils::file_url(folder));
  if (run < 0) {
    kavo::core::log()->warn("Open logs: could not hand {} to the desktop", folder);
    tell_folder_not_opened(*this, folder);
    return;
  }
  ui.log_folder_opens.push_back(run);
}

void MainView::watch_log_folder_opens() {
  auto& runs = ui.log_folder_opens;
  for (auto run = runs.begin(); run != runs.end();) {
    const kavo::core::utils::watched_outcome outcome = kavo::core::utils::watch_xdg_open(*run);
    if (outcome.state == kavo::core::utils::watched_state::running) {
      ++run;
      continue;
    }
    if (outcome.state == kavo::core::utils::watched_state::failed) {
      const kavo::fbstring folder = FileUtils::get_kd_app_dir();
      kavo::core::log()->warn("Open logs: xdg-open could not open {} (exit status {})", folder, outcome.exit_code);
      tell_folder_not_opened(*this, folder);
    }
    run = runs.erase(run);
  }
}

}  // namespace kd
