// The display thread: it takes the earliest queued frame at the stream's pace while the stream is
// showing, and counts the iterations that had nothing to show. Its waits are absolute deadlines on the
// steady clock (display_pacing), each one period after the last, not sleeps of a fixed length.
// Shutdown cuts a wait short, and so does a change of the stream's rate, whose new period then applies
// at once; a frame that waited for the road's place is sent during the wait, which goes on.
#include <algorithm>
#include <chrono>

#include "KavoDisplayCommon/display/display_pacing.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "network/zmq/steady_time.h"
#include "system/memory/memory_pool.h"

namespace kd {

void MainView::start_display_thread() {
  if (display.display_thread.joinable()) return;
  display.display_thread = std::thread([this] { process_frames(); });
}

void MainView::stop_display_thread() {
  {
    std::lock_guard lock(display.pacing_mutex);
    display.display_running.store(false);
  }
  display.pacing_cv.notify_all();
  if (display.display_thread.joinable()) display.display_thread.join();
}

bool MainView::frames_waiting() {
  std::lock_guard lock(road.queue_mutex);
  return !road.frame_queue.empty();
}

void MainView::process_frames() {
  kavo::core::utils::set_thread_name("kd::MainView::process_frames");
  int64_t scheduled_ns = 0;  // the deadline the last wait ran to; 0 when it was cut short
  while (display.display_running.load()) {
    const int64_t start_ns = kavo::network::steady_now_ns();
    const bool showing = display.buffered.load(std::memory_order_relaxed);
    if (showing && display.display_running.load() && frames_waiting()) {
      display_frame({});
    } else {
      counts.idle_ticks.fetch_add(1, std::memory_order_relaxed);
    }
    // Buffers grown for a stream that has shrunk or stopped go back after a while.
    if (auto* pool = kavo::system::memory_pool::ptr) pool->give_back_idle_memory(start_ns);
    const std::string losses_line = counts.losses.report_due(start_ns);
    if (!losses_line.empty()) kavo::core::log()->warn("MainView::process_frames: {}", losses_line);
    const double rate = stream.stream_fps.load(std::memory_order_relaxed);
    const double work_ms = work_since_schedule_ms(start_ns, kavo::network::steady_now_ns(), scheduled_ns,
                                                  display_pacing::period_ms(rate));
    bool hurry = false;
    if (showing) {
      std::lock_guard lock(road.queue_mutex);
      hurry = road.depth_rule.hurry();
    }
    // A hurried iteration is no part of the pace: it is neither timed by the controller nor recorded.
    const double period_ms = display_pacing::period_ms(rate);
    const double wait_ms =
        hurry ? std::max(0.0, period_ms / 2.0 - work_ms) : display.pacing.next_wait_ms(rate, showing, work_ms);
    const auto deadline = std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(pacing_deadline_ns(kavo::network::steady_now_ns(), wait_ms)));
    // A frame that waited for the road's place goes as soon as the place is free; the iteration's
    // deadline stands.
    const auto held_frame_can_go = [this] { return upload.frame_held.load() && upload.frames_in_transit.load() == 0; };
    bool cut_short = false;
    while (true) {
      {
        std::unique_lock lock(display.pacing_mutex);
        cut_short = display.pacing_cv.wait_until(lock, deadline, [&] {
          return !display.display_running.load() || stream.stream_fps.load(std::memory_order_relaxed) != rate ||
                 held_frame_can_go();
        });
      }
      if (!display.display_running.load() || !held_frame_can_go()) break;
      send_held_frame();
    }
    // A held frame sent on the way leaves the wait to its deadline; shutdown and a new rate cut it short.
    scheduled_ns = cut_short ? 0 : deadline.time_since_epoch().count();
    if (!display.display_running.load()) return;
    if (!hurry) display.pacing.record(static_cast<double>(kavo::network::steady_now_ns() - start_ns) / 1e6);
  }
}

void MainView::wake_display_thread() {
  // Under the wait's mutex, so a display thread about to wait sees what changed before it sleeps.
  { std::lock_guard lock(display.pacing_mutex); }
  display.pacing_cv.notify_all();
}

}  // namespace kd
