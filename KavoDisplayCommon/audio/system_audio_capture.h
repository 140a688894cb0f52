#pragma once
// Capture of what the machine plays, system-wide or one application's streams, handed to the audio hub
// in blocks of at most 480 frames of 32-bit float samples.
//
// Threads: every start, stop and restart runs on the capture's control thread, in the order queued.
// The tap's I/O thread writes samples into lock-free rings (one per captured stream); the processing
// thread "KavoDisplay.AudioCapture" mixes them and delivers blocks to the meters, the hub and the WAV
// dump. The UI thread reads the status, the settings and the meters.
//
// Locks, each taken alone: settings, status, meter, hub, WAV dump, control queue. The lifecycle lock
// serialises start and stop (the control thread's and the owner's at shutdown) and guards the
// capture's running state.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/audio/audio_ring_buffer.h"
#include "KavoDisplayCommon/audio/audio_tap.h"
#include "KavoDisplayCommon/audio/system_audio_capture_types.h"
#include "KavoDisplayCommon/audio/wav_dump.h"
#include "core/fbstring.h"
#include "network/wire/audio_header.h"

namespace kd {

class AudioManager;

// The most frames one delivered block holds (10 ms at 48 kHz).
inline constexpr size_t capture_block_frames = 480;

class SystemAudioCapture : private AudioTapListener {
 public:
  struct OutputDevice {
    kavo::fbstring id;
    kavo::fbstring name;
    bool is_default = false;
  };

  // The process's capture, on the PulseAudio tap; made on first use.
  static SystemAudioCapture& instance();
  // Capture of its own over `tap`, for tests and tools; the process's capture is instance().
  explicit SystemAudioCapture(std::unique_ptr<AudioTap> tap);
  ~SystemAudioCapture() override;  // shuts down first
  SystemAudioCapture(const SystemAudioCapture&) = delete;
  SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

  static bool is_available();
  static const char* get_minimum_os_version();

  // Stores the settings and queues a start, a stop or a restart when they call for one.
  void set_config(const SystemAudioCaptureConfig& config);
  SystemAudioCaptureConfig get_config() const;

  // Run by the control tasks. start is true when capture runs (also when it ran already).
  bool start();
  void stop();
  // Final: clears the queued tasks, ends the control thread, stops capture and frees the tap. Later
  // set_config and start do nothing (and say so once in the log).
  void shutdown();
  // Waits until every task queued before the call has run.
  void flush_control_tasks();

  SystemAudioCaptureInfo get_info() const;
  bool is_capturing() const { return capturing_.load(std::memory_order_acquire); }
  // Recording what the sound server plays needs no permission: always granted, and a request answers
  // true at once.
  int get_permission_status() const;
  void request_permission(const std::function<void(bool)>& callback);

  void set_audio_manager(AudioManager* hub);
  // Clears the hub only when it is `hub`; true when it was. No block reaches `hub` afterwards.
  bool clear_audio_manager_if_active(AudioManager* hub);

  std::vector<OutputDevice> get_available_devices() const;
  // The latest delivered block for level meters, cut to `len` bytes; false when there is none.
  bool get_display_audio(kavo::network::audio_header& header, void* dst, size_t len) const;
  float get_capture_latency_ms() const { return 0.0f; }
  float get_processing_load() const { return processing_load_.load(std::memory_order_relaxed); }

  bool start_wav_dump(const kavo::fbstring& path, int max_seconds);
  void stop_wav_dump();
  bool is_wav_dumping() const;
  kavo::fbstring get_wav_dump_path() const;
  uint64_t get_wav_dump_frames() const;

 private:
  // AudioTapListener
  void tap_prepare(size_t streams, int sample_rate, int channels) override;
  void tap_samples(size_t stream, const float* samples, size_t frames) override;
  void tap_sources_changed() override;
  void tap_failed(const kavo::fbstring& text) override;

  void control_thread_func();
  bool enqueue_control_task(std::function<void()> task);  // false once shut down
  void processing_thread_func();
  size_t mixable_frames() const;
  void signal_processing_thread();
  void deliver_audio(const kavo::network::audio_header& header, const float* samples);
  bool refuse_after_shutdown(const char* what);
  // With `lifecycle_mutex_` held. An error ends capture with the error status and text instead of "stopped".
  void stop_locked(const kavo::fbstring* error);
  void set_error_status(const kavo::fbstring& error);

  const std::unique_ptr<AudioTap> tap_;

  mutable std::mutex settings_mutex_;
  SystemAudioCaptureConfig config_;

  mutable std::mutex status_mutex_;
  SystemAudioCaptureInfo info_;

  mutable std::mutex meter_mutex_;
  kavo::network::audio_header meter_header_;
  std::vector<float> meter_samples_;

  mutable std::mutex hub_mutex_;
  AudioManager* hub_ = nullptr;

  // Serialises start and stop; guards the rings' set-up, the processing thread and the tap's state.
  std::mutex lifecycle_mutex_;
  std::vector<std::unique_ptr<AudioRingBuffer>> rings_;  // one per captured stream; grows, never shrinks
  std::vector<AudioRingBuffer*> ring_pointers_;           // the same, as the mix takes them
  std::atomic<size_t> active_rings_{0};
  std::atomic<bool> io_active_{false};  // the tap's writes are taken only while set
  std::atomic<bool> capturing_{false};
  std::thread processing_thread_;
  int tap_channels_ = 2;                   // set before `io_active_`, read after it
  std::atomic<uint64_t> session_{0};      // counts starts, so a late failure report of an earlier one is ignored
  std::atomic<uint64_t> frames_captured_{0};
  std::atomic<uint64_t> overruns_{0};     // blocks the rings dropped

  std::mutex wake_mutex_;  // with `wake_`: the processing thread's wait for samples
  std::condition_variable wake_;

  std::atomic<float> processing_load_{0.0f};
  std::atomic<bool> restart_queued_{false};

  WavDump wav_dump_;

  std::mutex control_mutex_;  // guards the queue and `shutting_down_`
  std::condition_variable control_cv_;
  std::deque<std::function<void()>> control_tasks_;
  bool shutting_down_ = false;
  std::thread control_thread_;

  std::atomic<bool> shut_down_{false};  // after shutdown: set_config and start refused
  std::atomic<bool> refusal_logged_{false};

  // The control tests (tests/kd_audio) read the queue's length.
  friend struct capture_control_probe;
};

}  // namespace kd
