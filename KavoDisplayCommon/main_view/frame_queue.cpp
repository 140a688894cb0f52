/*
 * Takes received frames into the display queue and decides when display may begin and when the
 * stream has ended. handle_image records the arrival, then under road.queue_mutex sets the queue's
 * bound and passes the frame on; stereo eyes are paired before they reach the heap. It then arms
 * two timers: one sets display.buffered once enough frames wait, the other empties the queue after
 * a silence and sends the last frame to the main thread. Methods ending in _locked expect the
 * caller to hold road.queue_mutex.
 */
#include "KavoDisplayCommon/main_view/frame_queue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "core/log/logger.h"
#include "network/wire/fps_utils.h"
#include "network/zmq/receive_budget.h"
#include "network/zmq/steady_time.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"

namespace kd {
namespace {

using kavo::network::frame_flags;
using kavo::network::has_flag;
using kavo::network::to_bits;

constexpr uint32_t eye_bits = to_bits(frame_flags::stereo_left) | to_bits(frame_flags::stereo_right);

// The waiting eye pairs with the incoming one when it is the other eye of the same pair, in the same
// geometry and format.
bool eyes_pair(const frame_data& waiting, const frame_data& incoming, bool incoming_is_left) {
  const auto& w = waiting.header;
  const auto& i = incoming.header;
  const frame_flags other_eye = incoming_is_left ? frame_flags::stereo_right : frame_flags::stereo_left;
  // A pair_id of 0 means unpaired and never matches, even against another 0. Only the low three
  // bits of bytes_per_pixel are compared.
  return has_flag(w.flags, other_eye) && w.pair_id != 0 && w.pair_id == i.pair_id && w.width == i.width &&
         w.height == i.height && (w.bytes_per_pixel & 7u) == (i.bytes_per_pixel & 7u) &&
         w.pixel_format == i.pixel_format;
}

frame_data stereo_pair(const frame_data& left, const frame_data& right) {
  frame_data pair;
  pair.data = left.data;
  pair.header.copy_from(left.header);
  pair.data2 = right.data;
  pair.header2.copy_from(right.header);
  // The pair takes its time and its arrival from the left eye, whichever eye came first, so a
  // video delay counts from the left eye's arrival.
  pair.arrival = left.arrival;
  return pair;
}

kavo::system::scheduler_time_point wall_now_us() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace

double claimed_rate(const kavo::network::image_header& header) {
  const auto index = static_cast<int32_t>(header.fps);
  if (header.fps == kavo::network::fps::fps_override) return header.fps_value;
  // NaN equals no counted rate, so note_counted_rate_locked treats such a header as unusable.
  if (index < 0) return std::nan("");
  const auto& [num, den] = kavo::network::fps_utils::fps_num_den[static_cast<size_t>(std::min(index, 10))];
  return num / den;
}

size_t queue_capacity_for(int32_t delay_ms, double rate, uint64_t frame_bytes) {
  if (delay_ms < 1) return kavo::network::waiting_frames_for(frame_bytes, default_queue_capacity);
  // 500 ms at 60 fps gives 30 + 4 = 34 frames; 100 ms at 24 fps gives 3 + 4 = 7, which the clamp
  // raises to 16.
  const double frames = std::ceil(delay_ms / 1000.0 * rate) + 4.0;
  return static_cast<size_t>(std::clamp(frames, double(default_queue_capacity), double(max_queue_capacity)));
}

uint64_t frame_period_us(double rate) { return static_cast<uint64_t>(1000.0 / rate * 1000.0); }

bool stream_stopped(int64_t silence_ns, uint64_t period_us) {
  const auto period_ns = static_cast<int64_t>(period_us) * 1000;
  // At 120 fps the period is 8333 us: the first test asks for more than 14.999 ms, the second for
  // more than 16.666 ms, so the second decides. For periods above 10 ms the first is the stricter.
  return silence_ns > 3 * period_ns - 10'000'000 && silence_ns > 2 * period_ns;
}

bool frame_period_reached(kavo::network::fps rate, int64_t elapsed_us) {
  using kavo::network::fps;
  int64_t thrice_period_us = 120'000;
  switch (rate) {
    case fps::fps_23_98:
    case fps::fps_24: thrice_period_us = 125'000; break;
    case fps::fps_29_97:
    case fps::fps_30: thrice_period_us = 100'000; break;
    case fps::fps_50: thrice_period_us = 60'000; break;
    case fps::fps_59_94:
    case fps::fps_60: thrice_period_us = 50'000; break;
    default: break;
  }
  // Below a third of the largest value, so three times it cannot overflow.
  constexpr int64_t most = std::numeric_limits<int64_t>::max() / 3;
  // At 24 fps, 41666 us gives 124998 and falls short of 125000, while 41667 us gives 125001 and
  // passes.
  return elapsed_us >= most || elapsed_us * 3 >= thrice_period_us;
}

bool same_frame_time(double a, double b) {
  // NaN never equals itself, so without this line a stream with NaN times would never find its
  // last frame during the clean-up.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::trunc(a) == std::trunc(b);
}

bool MainView::frame_due(kavo::network::fps rate) const {
  const auto elapsed = std::chrono::system_clock::now() - life.start_time;
  return frame_period_reached(rate, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void MainView::handle_image(kavo::system::range data, const kavo::network::image_header& header) {
  const int64_t now = kavo::network::steady_now_ns();
  const int64_t previous = stream.last_arrival.exchange(now, std::memory_order_relaxed);
  // A previous arrival of 0 means no frame came before, so there is no interval to store.
  if (previous != 0) stream.received_interval_ns.store(now - previous, std::memory_order_relaxed);
  if (road_observer) road_observer(road_point::received, header);
  stream.last_frame_time.store(std::trunc(header.get_time()), std::memory_order_relaxed);

  frame_data incoming;
  // No reference is added: the one that came with the range travels with the frame until
  // release_frame_memory gives it back.
  incoming.data = data;
  incoming.header.copy_from(header);
  incoming.arrival = now;

  const double rate = kavo::network::fps_utils::counting_rate(header.fps, header.fps_value);
  // A stereo pair waits as one entry with both eyes.
  const bool one_eye = (header.flags & eye_bits) != 0;
  // The byte budget is reckoned per queue entry, so a single eye counts double for the pair it
  // will probably become.
  const size_t capacity = queue_capacity_for(ndi.output.video_delay_ms(), rate, data.size * (one_eye ? 2 : 1));
  {
    std::lock_guard lock(road.queue_mutex);
    road.queue_capacity = capacity;
    note_counted_rate_locked(header, rate);
    queue_incoming_locked(std::move(incoming));
  }
  if (stream.stream_fps.exchange(rate, std::memory_order_relaxed) != rate) wake_display_thread();
  arm_queue_timers(rate);
}

void MainView::note_counted_rate_locked(const kavo::network::image_header& header, double counted) {
  const double claimed = claimed_rate(header);
  // A usable rate rearms the warning, so each run of unusable rates is logged once rather than on
  // every frame.
  if (claimed == counted) {
    road.rate_fallback_logged = false;
    return;
  }
  if (road.rate_fallback_logged) return;
  road.rate_fallback_logged = true;
  kavo::core::log()->warn("MainView::handle_image: frame rate {} (fps value {}) is not usable, counting {} fps",
                          claimed, static_cast<int32_t>(header.fps), counted);
}

void MainView::queue_incoming_locked(frame_data incoming) {
  const uint32_t flags = incoming.header.flags;
  const bool left = has_flag(flags, frame_flags::stereo_left);
  if (!left && !has_flag(flags, frame_flags::stereo_right)) {
    // A frame without eye flags ends the wait for a partner: a waiting eye is queued as a mono
    // frame first.
    flush_pending_stereo_frames_locked();
    enqueue_frame_locked(std::move(incoming), false);
    return;
  }
  std::optional<frame_data>& own = left ? road.pending_left : road.pending_right;
  std::optional<frame_data>& other = left ? road.pending_right : road.pending_left;
  // A second eye of the same side shows that the waiting one lost its partner. Whichever path
  // follows, at most one eye is left waiting when this method returns.
  if (own) flush_pending_stereo_frame_locked(own);
  if (other && eyes_pair(*other, incoming, left)) {
    frame_data pair = left ? stereo_pair(incoming, *other) : stereo_pair(*other, incoming);
    // The pair now carries both payloads, so the slot is cleared without releasing anything.
    other.reset();
    enqueue_frame_locked(std::move(pair), false);
    return;
  }
  if (other) flush_pending_stereo_frame_locked(other);
  own = std::move(incoming);
}

void MainView::enqueue_frame_locked(frame_data frame, bool /*flag*/) {
  // A full queue gives up its oldest frame: keeping the oldest would keep the backlog that filled it.
  while (!road.frame_queue.empty() && road.frame_queue.size() >= road.queue_capacity) {
    // This may run several times when the bound has shrunk: with 30 frames waiting and a new bound
    // of 16, 15 go and the new frame makes 16.
    release_frame_memory(pop_earliest(road.frame_queue));
    count_loss(frame_loss::queue_full);
  }
  push_frame(road.frame_queue, std::move(frame));
}

void MainView::count_loss(frame_loss cause, uint32_t frames) {
  counts.losses.count(cause, frames);
  // Frames discarded because the stream ended are recorded by cause but do not count as dropped.
  if (cause != frame_loss::stream_end)
    counts.dropped_frames.fetch_add(static_cast<int32_t>(frames), std::memory_order_relaxed);
}

void MainView::flush_pending_stereo_frame_locked(std::optional<frame_data>& pending) {
  if (!pending) return;
  frame_data mono = std::move(*pending);
  pending.reset();
  // Without its eye flags and pair id the frame passes for an ordinary mono one; its data2 is
  // already empty.
  mono.header.flags &= ~eye_bits;
  mono.header.pair_id = 0;
  enqueue_frame_locked(std::move(mono), false);
}

void MainView::flush_pending_stereo_frames_locked() {
  flush_pending_stereo_frame_locked(road.pending_left);
  flush_pending_stereo_frame_locked(road.pending_right);
}

void MainView::arm_queue_timers(double counted_rate) {
  auto* scheduler = kavo::system::task_scheduler::ptr;
  if (scheduler == nullptr) return;
  const uint64_t period_us = frame_period_us(counted_rate);
  const auto now = wall_now_us();
  if (!display.buffered.load(std::memory_order_relaxed))
    scheduler->schedule_at(now + std::chrono::microseconds(4 * period_us),
                           [view = self] { view.run([](MainView& v) { v.start_display_if_buffered(); }); });
  // Every frame arms its own check, and a later arrival defuses it. At 25 fps it fires after 120
  // ms; if the next frame came 40 ms in, the silence is only 80 ms, below the 110 ms needed.
  scheduler->schedule_at(now + std::chrono::microseconds(3 * period_us), [view = self, period_us] {
    view.run([period_us](MainView& v) { v.clean_up_stopped_stream(period_us); });
  });
}

void MainView::start_display_if_buffered() {
  std::lock_guard lock(road.queue_mutex);
  // At least three frames must wait before display starts. The depth rule is restarted before the
  // flag is set, so it begins afresh with the new run.
  if (road.frame_queue.size() <= 2 || display.buffered.load(std::memory_order_relaxed)) return;
  road.depth_rule.restart();
  display.buffered.store(true, std::memory_order_relaxed);
}

void MainView::clean_up_stopped_stream(uint64_t period_us) {
  const int64_t silence = kavo::network::steady_now_ns() - stream.last_arrival.load(std::memory_order_relaxed);
  if (!stream_stopped(silence, period_us)) return;
  std::optional<frame_data> kept;
  {
    std::lock_guard lock(road.queue_mutex);
    // A lone eye may be the stream's last frame, so it must be in the queue before the search
    // below.
    flush_pending_stereo_frames_locked();
    // A frame still waiting for the road's place is the earliest of what is left: it goes back into the
    // queue, so that the last frame is the only one shown, and nothing older after it.
    if (road.held_frame) {
      // Pushed directly rather than through enqueue_frame_locked, whose bound could discard a
      // frame to make room.
      push_frame(road.frame_queue, std::move(*road.held_frame));
      road.held_frame.reset();
      upload.frame_held.store(false);
    }
    kavo::core::log()->debug("Cleaning queue...");
    const double last_time = stream.last_frame_time.load(std::memory_order_relaxed);
    while (!road.frame_queue.empty()) {
      frame_data frame = pop_earliest(road.frame_queue);
      if (!same_frame_time(frame_time(frame), last_time)) {
        if (road_observer) road_observer(road_point::given_back, frame.header);
        release_frame_memory(frame);
        count_loss(frame_loss::stream_end);
        continue;
      }
      // Several frames can share the truncated last time. With 7.2 and 7.9 both match 7; 7.9 is
      // popped later and replaces 7.2, which is given back.
      if (kept) {
        if (road_observer) road_observer(road_point::given_back, kept->header);
        release_frame_memory(*kept);
        count_loss(frame_loss::stream_end);
      }
      kept = std::move(frame);
    }
    kavo::core::log()->debug("Cleaning done.");
  }
  // Cleared even when no frame was kept, so a returning stream has to fill the queue again before
  // display resumes.
  display.buffered.store(false, std::memory_order_relaxed);
  if (!kept) {
    kavo::core::log()->debug("Couldn't find last frame in the queue");
    return;
  }
  const frame_data last = std::move(*kept);
  // Shown on the main thread, since the display thread shows nothing once `buffered` is clear. A busy
  // main thread may get to it after the stream came back and newer frames went on the road: shown
  // then, it would step the picture back, so it is given back instead.
  const auto show_kept = [last](MainView& v) {
    if (!same_frame_time(frame_time(last), v.stream.last_frame_time.load(std::memory_order_relaxed))) {
      if (v.road_observer) v.road_observer(road_point::given_back, last.header);
      release_frame_memory(last);
      v.count_loss(frame_loss::stream_end);
      return;
    }
    v.display_frame(last);
  };
  // The last argument releases the frame when the task cannot be queued or the view does not run
  // it; otherwise show_kept takes charge of the references.
  hand_to_main_thread("MainView::display_frame", show_kept, [last] { release_frame_memory(last); });
}

}  // namespace kd
