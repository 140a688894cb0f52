/*
 * Forwards the shell's calls to the main view and adds the start-up work and the UI item report
 * around them. init loads the settings and texts that the view needs before the first draw. A quit
 * URL and the view's own quit button path both end in quit().
 */
#include "KavoDisplay/app.h"

#include "KavoDisplay/ui_item_report.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/updater_entry/updater_entry.h"
#include "core/log/logger.h"

namespace kd {
namespace {

constexpr std::string_view url_scheme = "kavodisplay://";

}  // namespace

bool is_quit_url(const kavo::fbstring& url) {
  return url.starts_with(url_scheme) && std::string_view(url).substr(url_scheme.size()) == "quit";
}

bool a::on_entry() { return true; }

void a::on_exit() {}

bool a::init() {
  UpdaterEntry::setup();
  // The optional is dereferenced below, so it must hold a value from here on.
  if (!start_settings_) start_settings_ = ConfigUtils::read_kavo_display_ofx_config();
  const kavo::fbstring messages_path = get_lng_path();
  sapp_setup_translations(messages_path.c_str(), start_settings_->language.c_str(), translation_domain);
  kavo::core::log()->info("Language info applied, starting...");
  main_view_.init(*this, *start_settings_);
  main_view_.quit_callback = [this] { quit(); };
  start_ui_item_report();
  return true;
}

void a::draw() {
  main_view_.render_ui(*this);
  main_view_.render(*this);
  // Flushed after both render calls, so the report includes the items of this frame.
  flush_ui_item_report();
}

void a::shutdown() {
  stop_ui_item_report();
  main_view_.shutdown();
}

const char* a::shell_menu_text(const char* english) const { return locale_pgettext(nullptr, english); }

void a::on_open_urls(kavo::fbvector<kavo::fbstring> urls) {
  for (const kavo::fbstring& url : urls) {
    if (!is_quit_url(url)) continue;
    // One quit URL settles the whole batch.
    quit();
    return;
  }
}

void a::sapp_setup_translations(const char* messages_path, const char* locale_name, const char* domain) {
  setup_translations(messages_path != nullptr ? messages_path : "", locale_name != nullptr ? locale_name : "",
                     domain != nullptr ? domain : "");
}

}  // namespace kd
