/*
 * Logs what resolve_colorspace makes of the requested number, and does nothing for a null window.
 */
#include "system/app_linux_gl/windows/preview_colorspace.h"

#include "core/log/logger.h"
#include "system/app_linux_gl/run/settings_resolution.h"

namespace kavo::shell {

void apply_preview_colorspace(GLFWwindow* window, int colorspace) {
  if (window == nullptr) return;
  core::log()->info("preview colorspace applied to layer: {}", resolve_colorspace(colorspace));
}

}  // namespace kavo::shell
