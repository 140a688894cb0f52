// The NDI output's life cycle and its video side: start, stop, the bounded queue and the video thread.
#include "KavoDisplayCommon/ndi/ndi_output.h"

#include <exception>
#include <mutex>
#include <utility>

#include "KavoDisplayCommon/ndi/ndi_steady_clock.h"
#include "KavoDisplayCommon/ndi/ndi_video_bound.h"
#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kd {
namespace {

// A thread body that throws ends its thread with a log line instead of the process; stop still joins.
template <class Body>
void run_ndi_thread(const char* name, Body body) {
  kavo::core::utils::set_thread_name(name);
  try {
    body();
  } catch (const std::exception& e) {
    kavo::core::log()->error("ndi_output: thread {} ended: {}", name, e.what());
  }
}

}  // namespace

ndi_output::~ndi_output() { stop(); }

bool ndi_output::start() {
  if (running_.load()) {
    kavo::core::log()->error("ndi_output::start: the output runs already");
    return false;
  }
  NDIlib_send_create_t create;
  create.p_ndi_name = source_name;
  create.p_groups = nullptr;
  // The video thread's sends then leave at the frames' rate; audio is paced by the audio thread.
  create.clock_video = true;
  create.clock_audio = false;
  NDIlib_send_instance_t sender = NDIlib_send_create(&create);
  if (sender == nullptr) {
    kavo::core::log()->error("ndi_output::start: NDI offers no sender");
    return false;
  }
  sender_ = sender;
  // Before the threads run: nothing else may touch the audio thread's buffers while it writes them.
  reset_audio_stream(stream_);
  direct_.clear();
  wake_.pending.store(false);
  running_.store(true);
  video_thread_ = std::thread([this] { run_ndi_thread("kd.ndi.video", [this] { video_worker(); }); });
  audio_thread_ = std::thread([this] { run_ndi_thread("kd.ndi.audio", [this] { audio_worker(); }); });
  hub_.subscribe([this] { notify_audio_data(); });
  return true;
}

void ndi_output::stop() {
  {
    std::scoped_lock lock(video_.mutex, wake_.mutex);
    running_.store(false);
  }
  video_.cv.notify_all();
  wake_.cv.notify_all();
  if (audio_thread_.joinable()) audio_thread_.join();
  if (video_thread_.joinable()) video_thread_.join();
  hub_.set_hub(nullptr);
  direct_.clear();
  std::deque<ndi_out_data> unsent;  // their buffers go back after the lock is let go
  {
    std::lock_guard lock(video_.mutex);
    unsent.swap(video_.queue);
  }
  unsent.clear();
  if (sender_ != nullptr) NDIlib_send_destroy(std::exchange(sender_, nullptr));
}

ndi_push_result ndi_output::push(ndi_out_data data) {
  const int32_t delay_ms = video_delay_ms_.load();
  const ndi_video_bound bound = ndi_video_queue_bound(delay_ms, data.frame.frame_rate_N, data.frame.frame_rate_D);
  if (bound.rate_unusable) {
    const uint64_t rate = static_cast<uint64_t>(static_cast<uint32_t>(data.frame.frame_rate_N)) << 32 |
                          static_cast<uint32_t>(data.frame.frame_rate_D);
    if (logged_unusable_rate_.exchange(rate) != rate) {
      kavo::core::log()->warn("ndi_output::push: frame rate {}/{} is unusable, the queue bound counts the rule's rate",
                              data.frame.frame_rate_N, data.frame.frame_rate_D);
    }
  }
  data.enqueue_ns = ndi_steady_now_ns();
  std::lock_guard lock(video_.mutex);
  // Past stop no thread sends: the frame is dropped here, and its buffer goes back as `data` goes.
  if (!running_.load()) return ndi_push_result::not_running;
  if (video_.queue.size() >= bound.frames) return ndi_push_result::queue_full;
  video_.queue.push_back(std::move(data));
  video_.cv.notify_one();
  return ndi_push_result::queued;
}

size_t ndi_output::video_queue_length() const {
  std::lock_guard lock(video_.mutex);
  return video_.queue.size();
}

bool ndi_output::set_video_delay_ms(int32_t delay_ms) {
  if (delay_ms < 0 || delay_ms > ndi_max_video_delay_ms) {
    kavo::core::log()->error("ndi_output::set_video_delay_ms: {} ms refused", delay_ms);
    return false;
  }
  if (video_delay_ms_.exchange(delay_ms) == delay_ms) return true;
  {
    // Taken so that the video thread, between testing the delay and waiting, cannot miss the notify.
    std::lock_guard lock(video_.mutex);
  }
  video_.cv.notify_all();
  return true;
}

void ndi_output::video_worker() {
  std::unique_lock lock(video_.mutex);
  while (running_.load()) {
    video_.cv.wait(lock, [this] { return !running_.load() || !video_.queue.empty(); });
    while (running_.load() && !video_.queue.empty()) {
      const int32_t delay_ms = video_delay_ms_.load();
      if (delay_ms > 0) {
        const int64_t due_ns = video_.queue.front().enqueue_ns + static_cast<int64_t>(delay_ms) * 1'000'000;
        if (ndi_steady_now_ns() < due_ns) {
          // A notify (a new frame, a new delay, stop) ends the wait early; everything is tested again.
          video_.cv.wait_until(lock, ndi_steady_time(due_ns));
          continue;
        }
      }
      ndi_out_data frame = std::move(video_.queue.front());
      video_.queue.pop_front();
      lock.unlock();
      NDIlib_send_send_video_v2(sender_, &frame.frame);
      frame.buffer.reset();
      lock.lock();
    }
  }
}

}  // namespace kd
