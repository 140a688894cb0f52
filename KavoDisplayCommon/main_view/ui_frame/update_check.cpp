// "Check for updates...": the updater checks the feed on its own thread, and its answer comes back as
// one message. A newer release's link is shown as text; it opens in the browser only through the
// message's "Open link" button, and only when it is an http or https address: a link of any other
// scheme is shown and never handed to the desktop.
#include <strings.h>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/updater_entry/updater_entry.h"
#include "core/desktop/desktop_launch.h"

namespace kd {
namespace {

using kavo::platform::updater::update_check_result;
using kavo::platform::updater::update_outcome;

const char* update_text(const char* english) { return locale_pgettext(nullptr, english); }

bool has_scheme(const kavo::fbstring& link, const char* scheme) {
  const size_t length = std::char_traits<char>::length(scheme);
  return link.size() > length && strncasecmp(link.c_str(), scheme, length) == 0;
}

bool opens_in_browser(const kavo::fbstring& link) { return has_scheme(link, "http://") || has_scheme(link, "https://"); }

kavo::fbstring failure_text(const update_check_result& result) {
  kavo::fbstring text = update_text("Could not check for updates.");
  text += "\n";
  if (result.outcome == update_outcome::timed_out) text += update_text("The update server did not answer in time.");
  else if (result.outcome == update_outcome::unreachable) text += update_text("The update server could not be reached.");
  else text += update_text("The update feed could not be read.");
  if (!result.error.empty()) text += "\n(" + result.error + ")";
  return text;
}

message_entry newer_version_message(const update_check_result& result) {
  message_entry message;
  message.text = update_text("A newer version of KavoDisplay is available.");
  message.text += "\n";
  message.text += update_text("New version:");
  message.text += " " + result.version + "\n";
  message.text += update_text("Installed version:");
  message.text += " " + result.running_version;
  if (result.link.empty()) return message;
  message.text += "\n" + result.link;
  if (!opens_in_browser(result.link)) {
    message.text += "\n";
    message.text += update_text("This link is not opened: only http and https links are.");
    return message;
  }
  message.action = message_action{update_text("Open link"), [link = result.link] { kavo::core::utils::open_url(link); }};
  return message;
}

void report_update_check(MainView& view, const update_check_result& result) {
  switch (result.outcome) {
    case update_outcome::cancelled: return;
    case update_outcome::no_feed:
      view.queue_info_msg(update_text("No update feed is configured in this build, so updates cannot be checked."), {});
      return;
    case update_outcome::up_to_date: {
      kavo::fbstring text = update_text("KavoDisplay is up to date.");
      text += "\n";
      text += update_text("Installed version:");
      view.queue_info_msg(text + " " + result.running_version, {});
      return;
    }
    case update_outcome::newer: view.messages.info_messages.push(newer_version_message(result)); return;
    default: view.queue_error_msg(failure_text(result), {});
  }
}

}  // namespace

void MainView::check_for_updates() {
  UpdaterEntry::check([handle = self](const update_check_result& result) {
    handle.run([&](MainView& view) { report_update_check(view, result); });
  });
}

}  // namespace kd
