/*
 * Picks the drawable mode from one environment variable, keeping the text test and the mode's name
 * apart from the reading of the environment.
 */
#include "system/app_linux_gl/frames/drawable_mode.h"

#include <cstdlib>
#include <cstring>

#include "core/log/logger.h"

namespace kavo::shell {

// getenv gives null for an unset variable, which strcmp must not receive.
bool synchronous_drawables_selected(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

const char* drawable_acquisition_name(bool synchronous) { return synchronous ? "synchronous control" : "asynchronous"; }

bool read_drawable_mode(bool log_mode) {
  const bool synchronous = synchronous_drawables_selected(std::getenv("KAVO_GL_SYNC_DRAWABLE"));
  if (log_mode) core::log()->info("OpenGL drawable acquisition: {}", drawable_acquisition_name(synchronous));
  return synchronous;
}

}  // namespace kavo::shell
