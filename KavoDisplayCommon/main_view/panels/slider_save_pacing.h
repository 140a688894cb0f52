#pragma once
// A dragged slider changes its value on every frame, and each save reads config.ini and writes it with
// an fsync on the main thread: while the slider is held its changes are saved at most once per
// interval, and what is still unsaved once more when it is let go.
#include <chrono>
#include <optional>

namespace kd {

class slider_save_pacing {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds interval{200};

  // Every frame the slider is drawn: `changed` its value changed in this frame, `held` it is being
  // dragged. True when the caller saves now.
  bool should_save(bool changed, bool held, clock::time_point now);
  // A save the caller made on its own (a reset to the default): nothing is left unsaved.
  void saved(clock::time_point now);

 private:
  std::optional<clock::time_point> last_save_;
  bool unsaved_ = false;
};

}  // namespace kd
