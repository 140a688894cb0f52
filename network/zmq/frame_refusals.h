#pragma once
// The frames a subscriber refuses, counted by kind and reported in the log: the first refusal of each
// kind at once with its reason, then at most one line per kind every 10 s with the count since the line
// before. A user whose sender speaks another version or sends malformed frames sees why the link shows
// no picture, and a flood of bad frames does not flood the log.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/fbstring.h"
#include "network/zmq/log_throttle.h"

namespace kavo::network {

enum class frame_refusal : uint8_t {
  header,  // the first part is not a header of this protocol version
  limits,  // header fields outside the frame limits
  parts,   // parts missing, extra, or of another size than the header announces
};
inline constexpr size_t frame_refusal_kinds = 3;

// "header", "limits", "parts".
const char* frame_refusal_name(frame_refusal kind);

class frame_refusals {
 public:
  static constexpr int64_t default_log_period_ns = 10'000'000'000;

  explicit frame_refusals(int64_t log_period_ns = default_log_period_ns);

  // Counts one refusal at `now_ns`. `reason` (a callable returning an fbstring) is called only when a
  // line is logged. The receive thread only.
  template <class Reason>
  void refuse(frame_refusal kind, int64_t now_ns, Reason&& reason) {
    kind_state& state = kinds[static_cast<size_t>(kind)];
    state.total.fetch_add(1, std::memory_order_relaxed);
    if (const uint64_t covered = state.throttle.occur(now_ns)) log_refusal(kind, covered, reason());
  }

  // Logs the refusals not yet reported (the receive thread, when it ends).
  void flush();

  // Refusals of `kind` since the subscriber started; any thread.
  uint64_t count(frame_refusal kind) const;

 private:
  struct kind_state {
    explicit kind_state(int64_t period_ns) : throttle(period_ns) {}
    std::atomic<uint64_t> total{0};
    log_throttle throttle;
    bool reported = false;
  };
  void log_refusal(frame_refusal kind, uint64_t covered, const fbstring& reason);

  std::array<kind_state, frame_refusal_kinds> kinds;
};

}  // namespace kavo::network
