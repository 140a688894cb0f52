#include "tools/ofx_host/frame_rate.h"

#include "core/log/logger.h"
#include "network/wire/fps_utils.h"

namespace kavo::ofx_host {

double render_rate(double requested) {
  namespace rule = network::fps_utils;
  const double rate = rule::counting_rate(requested);
  // A NaN differs from itself, so it is reported too.
  if (rate != requested)
    core::log()->warn("ofx_host: frame rate {} is not within {}..{}; rendering at {}", requested,
                      rule::min_counting_rate, rule::max_counting_rate, rate);
  return rate;
}

}  // namespace kavo::ofx_host
