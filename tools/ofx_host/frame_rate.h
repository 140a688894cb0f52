#pragma once
namespace kavo::ofx_host {

// The rate frames are rendered at: a rate that is not finite, not above 0 or above 240 counts as 24,
// with one log line saying so.
double render_rate(double requested);

}  // namespace kavo::ofx_host
