#include "KavoDisplay/plugin_at_start.h"

#include <cstdlib>
#include <string_view>

#include "core/log/logger.h"

namespace kd {

int update_plugin_at_start(const kavo::fbstring& source_folder, const plugin_install_options& options) {
  const char* switch_text = std::getenv("KAVO_PLUGIN_UPDATE_AT_START");
  if (switch_text != nullptr && std::string_view(switch_text) == "0") {
    kavo::core::log()->info("Not updating plugins: KAVO_PLUGIN_UPDATE_AT_START=0");
    return -1;
  }
  kavo::core::log()->info("Trying to update plugins...");
  bool changed = false;
  return PluginUpdater::update(source_folder, false, changed, options);
}

}  // namespace kd
