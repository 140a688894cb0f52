/*
 * Turns the tallies kept by `refuse` into log lines: `log_refusal` writes when the throttle lets a
 * line through, and `flush` writes out what the throttles still hold.
 */
#include "network/zmq/frame_refusals.h"

#include "core/log/logger.h"

namespace kavo::network {

const char* frame_refusal_name(frame_refusal kind) {
  switch (kind) {
    case frame_refusal::header: return "header";
    case frame_refusal::limits: return "limits";
    case frame_refusal::parts: return "parts";
  }
  return "";
}

// `kind_state` holds an atomic and has no default constructor, so each element is built in place;
// a new kind needs its own entry here.
frame_refusals::frame_refusals(int64_t log_period_ns)
    : kinds{kind_state(log_period_ns), kind_state(log_period_ns), kind_state(log_period_ns)} {}

void frame_refusals::log_refusal(frame_refusal kind, uint64_t covered, const fbstring& reason) {
  kind_state& state = kinds[static_cast<size_t>(kind)];
  // `reported` is a plain bool because only the receive thread gets here.
  if (!state.reported) {
    state.reported = true;
    core::log()->warn("client_zmq: refused a frame ({}): {}", frame_refusal_name(kind), reason);
    return;
  }
  core::log()->warn("client_zmq: refused {} frames ({}) since the last report; the latest: {}", covered,
                    frame_refusal_name(kind), reason);
}

void frame_refusals::flush() {
  for (size_t i = 0; i < frame_refusal_kinds; ++i) {
    if (const uint64_t left = kinds[i].throttle.take_unreported())
      core::log()->warn("client_zmq: refused {} more frames ({}) since the last report", left,
                        frame_refusal_name(static_cast<frame_refusal>(i)));
  }
}

// Relaxed suffices: the total is a lone tally that publishes no other data.
uint64_t frame_refusals::count(frame_refusal kind) const {
  return kinds[static_cast<size_t>(kind)].total.load(std::memory_order_relaxed);
}

}  // namespace kavo::network
