/*
 * Fills in the Linux side of the application object: crash reporting around the run, the plug-in
 * refresh at entry, the catalogue folder and the window flags.
 */
#include "KavoDisplay/app_linux.h"

#include "KavoDisplay/crash_reporter_hooks.h"
#include "KavoDisplay/plugin_at_start.h"

namespace kd {

bool a_linux::on_entry() {
  // Started first, so the reporter is already running when the plug-in task begins.
  init_crash_reporter();
  start_plugin_update(main_view(), PluginUpdater::bundled_plugin_source(), plugin_install_options{});
  return true;
}

void a_linux::on_exit() { close_crash_reporter(); }

kavo::fbstring a_linux::get_lng_path() { return get_resource_url_linux("locale"); }

void add_linux_window_settings(kavo::app_settings& settings) {
  settings.edr = true;
  settings.secondary_window = false;
}

void a_linux::add_platform_settings(kavo::app_settings& settings) { add_linux_window_settings(settings); }

}  // namespace kd
