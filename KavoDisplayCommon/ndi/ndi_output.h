#pragma once
// The display application's NDI sender: one NDI source, "Kavo Display Connect".
//
// Video: frames already read back into CPU memory are pushed from any thread into a bounded queue
// (ndi_video_bound.h); the video thread sends each no earlier than its push + the video delay. The
// output owns a pushed frame's buffer and gives it back on every path: sent, dropped at the bound,
// pushed while the output is not running, or still queued at stop.
//
// Audio: the audio thread pulls from the audio hub (kd::AudioManager), keeps a delay buffer, converts
// and paces it by the steady clock and applies the user's offset (ndi_audio_stream.h). A negative
// offset delays the video instead: the audio thread then sets the video delay and wakes the video
// thread.
//
// Threads: start, stop, set_audio_manager, clear_audio_manager and set_audio_output_format on the main
// thread; push, push_audio, notify_audio_data and the readings from any thread. The hub is subscribed
// only while the output runs: a hub set while stopped is subscribed by the next start, and stop ends
// the subscription and forgets the hub once both threads are joined.
//
// Locks: each guards the group it is declared with and none is held while another of the output's is
// taken, except that stop takes the video and wake mutexes together (std::scoped_lock) to clear
// `running`. The hub link's mutex comes before the hub's own (ndi_hub_link.h).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "KavoDisplayCommon/ndi/ndi_audio_controls.h"
#include "KavoDisplayCommon/ndi/ndi_audio_stream.h"
#include "KavoDisplayCommon/ndi/ndi_direct_audio.h"
#include "KavoDisplayCommon/ndi/ndi_frames.h"
#include "KavoDisplayCommon/ndi/ndi_hub_link.h"
#include "network/wire/audio_header.h"
#include "platform/ndi/ndi_lib.h"

namespace kd {

class AudioManager;

enum class ndi_push_result {
  queued,
  queue_full,   // dropped: the queue holds its bound
  not_running,  // dropped: no thread sends
};

class ndi_output {
 public:
  using ndi_out_data = kd::ndi_out_data;
  using ndi_audio_data = kd::ndi_audio_data;

  static constexpr const char* source_name = "Kavo Display Connect";

  ndi_output() = default;
  ~ndi_output();  // stops first
  ndi_output(const ndi_output&) = delete;
  ndi_output& operator=(const ndi_output&) = delete;

  // Creates the sender and starts both threads. False, with nothing changed, when NDI offers no sender
  // or the output runs already.
  bool start();
  // Stops and joins both threads, ends the hub subscription, gives back every queued frame's buffer and
  // destroys the sender. Does nothing more when the output is stopped.
  void stop();
  bool is_running() const { return running_.load(); }

  // Queues one frame, or drops it (its buffer given back) when the queue is at its bound or the output
  // is not running; the caller counts and tells what was dropped.
  ndi_push_result push(ndi_out_data data);
  // Frames waiting to be sent, read under the video mutex.
  size_t video_queue_length() const;

  // The delay every video frame waits before it is sent, 0..3000 ms. The setter wakes the video thread,
  // so a shorter delay takes effect for the frames already waiting; a value outside the range is
  // refused with a log line.
  int32_t video_delay_ms() const { return video_delay_ms_.load(); }
  bool set_video_delay_ms(int32_t delay_ms);

  // The hub to pull audio from (not owned; null detaches). Subscribed at once while the output runs,
  // else by the next start. The hub must stay until stop or a detach: both unsubscribe from it.
  void set_audio_manager(AudioManager* hub);
  void clear_audio_manager() { set_audio_manager(nullptr); }
  // rate 44100 or 48000, channels 1 or 2; any other value stores 0 (follow the source). A change asks
  // the audio thread to start the stream afresh.
  void set_audio_output_format(int rate, int channels, NdiAudioSampleFormat format);
  // Wakes the audio thread for new audio; the hub subscription's callback does the same.
  void notify_audio_data();
  // Queues one 16-bit block for sending as it is (nothing in the application uses this path); false
  // when audio is off, the output is stopped or the block is refused (ndi_direct_audio.h).
  bool push_audio(const kavo::network::audio_header& header, const int16_t* samples, size_t count);

  // The audio settings the main view and the audio panel read and write (ndi_audio_controls.h).
  ndi_audio_controls audio;

 private:
  void video_worker();
  void audio_worker();
  void run_audio_pass();

  // The main thread's: written by start before the threads exist and by stop after they are joined.
  NDIlib_send_instance_t sender_ = nullptr;
  std::thread video_thread_;
  std::thread audio_thread_;

  // Set by start; cleared by stop with video_.mutex and wake_.mutex held, so neither thread can test it
  // and then sleep through the notify that follows.
  std::atomic<bool> running_{false};
  std::atomic<int32_t> video_delay_ms_{0};
  std::atomic<uint64_t> logged_unusable_rate_{0};  // frame_rate_N, D of the last rate logged as unusable

  struct video_group {
    mutable std::mutex mutex;
    std::condition_variable cv;      // a frame queued, the delay changed, or stop
    std::deque<ndi_out_data> queue;  // oldest first
  } video_;

  struct wake_group {
    std::mutex mutex;
    std::condition_variable cv;
    // Set without the mutex by whoever has news (the hub's callback, a format change): a wake-up lost
    // to that costs at most one 5 ms wait.
    std::atomic<bool> pending{false};
  } wake_;

  ndi_hub_link hub_;         // its own mutex
  ndi_direct_audio direct_;  // its own mutex
  ndi_audio_stream stream_;  // the audio thread's
};

}  // namespace kd
