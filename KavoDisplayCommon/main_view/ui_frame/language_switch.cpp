/*
 * Rewrites the saved configuration with only the language replaced; a null locale is stored as the
 * empty string.
 */
#include "KavoDisplayCommon/main_view/ui_frame/language_switch.h"

#include "KavoDisplayCommon/config/config_utils.h"

namespace kd {

void switch_lang(const char* locale) {
  OfxConfig config = ConfigUtils::read_kavo_display_ofx_config();
  config.language = locale != nullptr ? locale : "";
  ConfigUtils::save_kavo_display_ofx_config(config);
}

}  // namespace kd
