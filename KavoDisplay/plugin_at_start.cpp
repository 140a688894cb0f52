/*
 * Runs the plug-in update as a task of the main view, unless the environment switches it off.
 */
#include "KavoDisplay/plugin_at_start.h"

#include <cstdlib>
#include <string_view>

#include "core/log/logger.h"

namespace kd {

bool plugin_update_at_start_wanted() {
  const char* switch_text = std::getenv("KAVO_PLUGIN_UPDATE_AT_START");
  // Only the exact text "0" switches the update off; an empty value or "false" leaves it on.
  if (switch_text != nullptr && std::string_view(switch_text) == "0") {
    kavo::core::log()->info("Not updating plugins: KAVO_PLUGIN_UPDATE_AT_START=0");
    return false;
  }
  return true;
}

void start_plugin_update(MainView& view, const kavo::fbstring& source_folder, const plugin_install_options& options) {
  if (!plugin_update_at_start_wanted()) return;
  kavo::core::log()->info("Trying to update plugins...");
  // Source folder and options are captured by value, because the task can outlive this call.
  view.plugin_update.at_start.start([source_folder, options](std::stop_token stop) {
    // Captured values are const in this lambda, so the stop token goes into a copy.
    plugin_install_options with_stop = options;
    with_stop.stop = stop;
    return PluginUpdater::update_with_reason(source_folder, false, with_stop);
  });
}

}  // namespace kd
