#include "tools/ofx_host/frame_rate.h"

#include <cmath>

#include "core/log/logger.h"

namespace kavo::ofx_host {

double render_rate(double requested) {
  if (std::isfinite(requested) && requested > 0.0 && requested <= 240.0) return requested;
  core::log()->warn("ofx_host: frame rate {} is not within (0, 240]; rendering at 24", requested);
  return 24.0;
}

}  // namespace kavo::ofx_host
