#pragma once
// One key of config.ini saved from a panel: a fresh read of the file, that key set, the whole record
// written back, so what another part of the application (or the plug-in) saved meanwhile is kept.
#include <utility>

#include "KavoDisplayCommon/config/config_utils.h"

namespace kd::panel_drawing {

template <class T, class V>
bool save_settings_key(T OfxConfig::*key, V&& value) {
  OfxConfig config = ConfigUtils::read_kavo_display_ofx_config();
  config.*key = std::forward<V>(value);
  return ConfigUtils::save_kavo_display_ofx_config(std::move(config));
}

}  // namespace kd::panel_drawing
