/*
 * Hands the clamped colour space to the shell first, then stores the same value in the
 * configuration, so a request for 5 is applied, saved and returned as 2.
 */
#include "KavoDisplayCommon/main_view/panels/preview_colorspace_save.h"

#include <algorithm>

#include "KavoDisplayCommon/config/config_utils.h"
#include "system/app/app.h"

namespace kd {

int save_preview_colorspace(kavo::app* shell, int value) {
  const int clamped = std::clamp(value, 0, 2);
  if (shell != nullptr) shell->set_colorspace(clamped);
  OfxConfig config = ConfigUtils::read_kavo_display_ofx_config();
  config.preview_colorspace = clamped;
  ConfigUtils::save_kavo_display_ofx_config(std::move(config));
  return clamped;
}

}  // namespace kd
