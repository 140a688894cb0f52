// The display thread: it takes the earliest queued frame at the stream's pace while the stream is
// showing, and counts the iterations that had nothing to show. Its waits are absolute deadlines on the
// steady clock (display_pacing), not sleeps of a fixed length. Shutdown cuts a wait short, and so does
// a change of the stream's rate, whose new period then applies at once.
#include "KavoDisplayCommon/main_view/main_view.h"

#include <chrono>

#include "KavoDisplayCommon/display/display_pacing.h"
#include "core/threads/thread_name.h"
#include "network/zmq/steady_time.h"

namespace kd {

void MainView::start_display_thread() {
  if (display_thread.joinable()) return;
  display_thread = std::thread([this] { process_frames(); });
}

void MainView::stop_display_thread() {
  {
    std::lock_guard lock(pacing_mutex);
    display_running.store(false);
  }
  pacing_cv.notify_all();
  if (display_thread.joinable()) display_thread.join();
}

bool MainView::frames_waiting() {
  std::lock_guard lock(queue_mutex);
  return !frame_queue.empty();
}

void MainView::process_frames() {
  kavo::core::utils::set_thread_name("kd::MainView::process_frames");
  while (display_running.load()) {
    const int64_t start_ns = kavo::network::steady_now_ns();
    const bool showing = buffered.load(std::memory_order_relaxed);
    if (showing && display_running.load() && frames_waiting()) {
      display_frame({});
    } else {
      idle_ticks.fetch_add(1, std::memory_order_relaxed);
    }
    const double work_ms = static_cast<double>(kavo::network::steady_now_ns() - start_ns) / 1e6;
    const double rate = stream_fps.load(std::memory_order_relaxed);
    const double wait_ms = pacing.next_wait_ms(rate, showing, work_ms);
    {
      std::unique_lock lock(pacing_mutex);
      const auto deadline = std::chrono::steady_clock::time_point(
          std::chrono::nanoseconds(pacing_deadline_ns(kavo::network::steady_now_ns(), wait_ms)));
      pacing_cv.wait_until(lock, deadline, [this, rate] {
        return !display_running.load() || stream_fps.load(std::memory_order_relaxed) != rate;
      });
    }
    if (!display_running.load()) return;
    pacing.record(static_cast<double>(kavo::network::steady_now_ns() - start_ns) / 1e6);
  }
}

}  // namespace kd
