#pragma once
namespace kavo::ofx_host {

// The rate frames are rendered at, by the project's rate rule (fps_utils::counting_rate): a rate that is
// not finite or lies outside 1..240 counts as 24, with one log line saying so.
double render_rate(double requested);

}  // namespace kavo::ofx_host
