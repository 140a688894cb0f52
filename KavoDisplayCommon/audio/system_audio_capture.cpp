/*
 * Captures what the sound server plays: an AudioTap delivers samples, one AudioRingBuffer per
 * stream holds them, and a processing thread mixes them into blocks for the meter, the hub and the
 * WAV dump. Settings changes, source changes and tap failures become tasks that a control thread
 * runs one at a time, in order. lifecycle_mutex_ keeps starts and stops from overlapping. A start
 * opens the tap, which sets up the rings through tap_prepare, before it launches the processing
 * thread; a stop closes the tap before it joins that thread.
 */
#include "KavoDisplayCommon/audio/system_audio_capture.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <system_error>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "KavoDisplayCommon/audio/ring_mix.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kd {

std::atomic<uint64_t> s_io_proc_call_count{0};
std::atomic<uint64_t> s_io_proc_null_input_count{0};
std::atomic<uint64_t> s_io_proc_empty_buffer_count{0};

namespace {

using steady = std::chrono::steady_clock;

// The longest sleep of the processing thread. It also bounds the delay when a notify falls between
// the thread's check and its sleep, since signal_processing_thread does not take wake_mutex_.
constexpr auto processing_wait = std::chrono::milliseconds(5);
constexpr auto stats_interval = std::chrono::seconds(2);

// Used as `now_ns` for kd::mixable_frames, which subtracts each ring's last_write_ns from it, so
// both have to be readings of the same clock.
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

uint64_t steady_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(steady::now().time_since_epoch()).count());
}

kavo::fbstring source_name_for(const kavo::fbstring& app_id) {
  return app_id == default_capture_app_id ? kavo::fbstring("DaVinci Resolve") : app_id;
}

// Acts on the calling thread, so the processing thread has to call it itself.
// pthread_setschedparam returns its error number instead of setting errno, hence strerror on the
// result.
void try_realtime_priority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  // Ordinary users may not take a real-time policy; the thread then runs at normal priority.
  if (error != 0)
    kavo::core::log()->debug("SystemAudioCapture: real-time scheduling refused ({}), normal priority",
                             std::strerror(error));
}

}  // namespace

SystemAudioCapture& SystemAudioCapture::instance() {
  static SystemAudioCapture capture(make_pulse_audio_tap());
  return capture;
}

// rings_ owns the buffers and ring_pointers_ lists the same ones in the same order, in the form
// the mix functions take. The control thread starts last, so its tasks find the first ring and the
// permission already set.
SystemAudioCapture::SystemAudioCapture(std::unique_ptr<AudioTap> tap) : tap_(std::move(tap)) {
  info_.permission = capture_permission_granted;
  rings_.push_back(std::make_unique<AudioRingBuffer>());
  ring_pointers_.push_back(rings_.back().get());
  control_thread_ = std::thread([this] { control_thread_func(); });
}

// An exception leaving a destructor would end the program. A second shutdown after an explicit one
// is expected: the control thread is then no longer joinable and stop_locked finds nothing to
// stop.
SystemAudioCapture::~SystemAudioCapture() {
  try {
    shutdown();
  } catch (...) {
  }
}

bool SystemAudioCapture::is_available() {
  static std::once_flag logged;
  std::call_once(logged, [] {
    kavo::core::log()->info("SystemAudioCapture: Available (PulseAudio client library linked)");
  });
  return true;
}

const char* SystemAudioCapture::get_minimum_os_version() { return "PulseAudio or PipeWire"; }

// ---- settings and control ------------------------------------------------------------------------------

void SystemAudioCapture::set_config(const SystemAudioCaptureConfig& config) {
  // After shutdown the new settings are not even stored, so get_config keeps returning the earlier
  // ones.
  if (refuse_after_shutdown("set_config")) return;
  SystemAudioCaptureConfig old;
  {
    std::lock_guard lock(settings_mutex_);
    old = config_;
    config_ = config;
  }
  // Only a change while capture stays enabled needs a restart, for example a sample rate going
  // from 44100 to 48000. Changes made while it is disabled are just stored, and the next start
  // reads them.
  const bool changed = old.enabled && config.enabled &&
                       (old.device_id != config.device_id || old.sample_rate != config.sample_rate ||
                        old.channels != config.channels || old.mode != config.mode ||
                        old.app_bundle_id != config.app_bundle_id);
  if (!old.enabled && config.enabled) {
    // Queued so that the caller does not wait for the sound server. The result of start is dropped
    // here; a failure shows up in get_info.
    enqueue_control_task([this] { start(); });
  } else if (old.enabled && !config.enabled) {
    enqueue_control_task([this] { stop(); });
  } else if (changed) {
    // One task for both steps, so no other queued task runs between them. The stop is needed
    // because start returns at once while a capture is running and would leave the old settings in
    // use.
    enqueue_control_task([this] {
      stop();
      start();
    });
  }
}

SystemAudioCaptureConfig SystemAudioCapture::get_config() const {
  std::lock_guard lock(settings_mutex_);
  return config_;
}

// Returns false, and drops the task, once shutdown has begun. The flag is tested under the same
// lock as the push, so no task can enter the queue after shutdown has cleared it.
bool SystemAudioCapture::enqueue_control_task(std::function<void()> task) {
  {
    std::lock_guard lock(control_mutex_);
    if (shutting_down_) return false;
    control_tasks_.push_back(std::move(task));
  }
  control_cv_.notify_one();
  return true;
}

void SystemAudioCapture::control_thread_func() {
  kavo::core::utils::set_thread_name("SystemAudioCapture::control");
  std::unique_lock lock(control_mutex_);
  for (;;) {
    control_cv_.wait(lock, [this] { return shutting_down_ || !control_tasks_.empty(); });
    // Tested before the queue is touched, so shutdown wins over tasks that are still waiting.
    if (shutting_down_) return;
    std::function<void()> task = std::move(control_tasks_.front());
    control_tasks_.pop_front();
    // The task runs without the lock, so that other threads, and the task itself, can queue more
    // work meanwhile. A task must not let an exception escape, as that would end the program.
    lock.unlock();
    task();
    lock.lock();
  }
}

void SystemAudioCapture::flush_control_tasks() {
  // The task alone holds the promise: when shutdown clears the queue before the task runs, the promise
  // goes with it and the wait ends (broken) instead of lasting for ever.
  auto done = std::make_shared<std::promise<void>>();
  // Taken before `done` is moved into the task, which leaves the local pointer empty. The promise
  // sits in a shared_ptr because std::function needs a copyable callable. Tasks run in order, so
  // when this one has run, those queued before it have too. Calling this from the control thread
  // would wait for itself.
  std::future<void> ran = done->get_future();
  // wait, not get: get would throw if the promise was broken by shutdown.
  if (enqueue_control_task([done = std::move(done)] { done->set_value(); })) ran.wait();
}

// Only the first refusal is logged, whichever caller it comes from; exchange makes that hold
// across threads.
bool SystemAudioCapture::refuse_after_shutdown(const char* what) {
  if (!shut_down_.load(std::memory_order_acquire)) return false;
  if (!refusal_logged_.exchange(true))
    kavo::core::log()->info("SystemAudioCapture: {} ignored: capture was shut down with the application", what);
  return true;
}

void SystemAudioCapture::shutdown() {
  // Two flags: shut_down_ is read without a lock by start and set_config, while shutting_down_
  // belongs to control_mutex_ and ends the control thread's wait.
  shut_down_.store(true, std::memory_order_release);
  {
    std::lock_guard lock(control_mutex_);
    shutting_down_ = true;
    control_tasks_.clear();
  }
  control_cv_.notify_all();
  // A start under way ends first, at once: its waits on the sound server are cut short, so a server
  // that hangs does not hold up the exit. None begins after it.
  tap_->abandon();
  // Joined before lifecycle_mutex_ is taken: a start, stop or failure task under way needs that
  // mutex, so holding it here would deadlock.
  if (control_thread_.joinable()) control_thread_.join();
  {
    std::lock_guard lock(lifecycle_mutex_);
    stop_locked(nullptr);
    // Closed here as well, because stop_locked returns early, without closing the tap, when
    // nothing is being captured.
    tap_->close();
  }
  // Comes after the processing thread has been joined, so no block is recorded after the dump
  // ends.
  wav_dump_.stop();
}

// ---- start and stop ------------------------------------------------------------------------------------

bool SystemAudioCapture::start() {
  if (refuse_after_shutdown("start")) return false;
  // Held for the whole start, the wait on the sound server included, so a stop from another thread
  // waits until the start has succeeded or failed.
  std::lock_guard lifecycle(lifecycle_mutex_);
  const SystemAudioCaptureConfig config = get_config();
  if (!config.enabled) return false;
  // A running capture counts as success and keeps the settings it was started with.
  if (is_capturing()) return true;

  // Mode 1 without an application id is opened as system-wide capture, though requested_mode still
  // reports 1.
  const bool application_mode = config.mode == 1 && !config.app_bundle_id.empty();
  AudioTapRequest request;
  request.application_mode = application_mode;
  request.app_id = application_mode ? config.app_bundle_id : kavo::fbstring();
  request.source_name = application_mode ? source_name_for(config.app_bundle_id) : kavo::fbstring("System Audio");
  {
    // Set before the tap is opened, and the lock is released again, so get_info can report the
    // starting state while open is still waiting. active_mode is provisional until open tells what
    // it really captures.
    std::lock_guard lock(status_mutex_);
    info_.status = capture_starting;
    info_.error.clear();
    info_.requested_mode = config.mode;
    info_.active_mode = config.mode;
    info_.requested_bundle_id = request.app_id;
    info_.fell_back = false;
    info_.fallback_reason.clear();
  }

  // Raised before open, so that a failure reported from then on carries the new number and one
  // left over from an earlier start does not match.
  session_.fetch_add(1, std::memory_order_acq_rel);
  const AudioTapResult result = tap_->open(request, *this);
  if (result.outcome != AudioTapOutcome::started) {
    // open may already have called tap_prepare, which lets samples in; this shuts them out again.
    io_active_.store(false, std::memory_order_release);
    switch (result.outcome) {
      case AudioTapOutcome::connect_failed:
        kavo::core::log()->error("SystemAudioCapture: Could not connect to the sound server: {}", result.error_text);
        set_error_status(kavo::fbstring(locale_pgettext(nullptr, "Could not connect to the sound server")) + ": " +
                         result.error_text);
        break;
      case AudioTapOutcome::stream_failed:
        kavo::core::log()->error("SystemAudioCapture: capture stream failed with error {}: {}", result.error_number,
                                 result.error_text);
        set_error_status(kavo::fbstring(locale_pgettext(nullptr, "Failed to create audio tap")) + " (" +
                         locale_pgettext(nullptr, "error") + " " + std::to_string(result.error_number) + ")");
        break;
      default:
        kavo::core::log()->error("SystemAudioCapture: capture stream did not become ready: {}", result.error_text);
        set_error_status(locale_pgettext(nullptr, "Failed to start audio capture"));
        break;
    }
    return false;
  }

  kavo::fbstring source_name = request.source_name;
  // A fallback is still a successful start: the reason text is the only sign of it, and the source
  // is renamed because all output is now captured.
  const bool fell_back = !result.fallback_reason.empty();
  if (fell_back) {
    kavo::core::log()->warn("SystemAudioCapture: {}", result.fallback_reason);
    kavo::core::log()->warn("SystemAudioCapture: Target app not found, falling back to system-wide capture");
    source_name = "System Audio";
  }
  // Set before the thread exists, since its loop ends as soon as it reads false.
  capturing_.store(true, std::memory_order_release);
  try {
    processing_thread_ = std::thread([this] { processing_thread_func(); });
  } catch (const std::system_error& e) {
    // The tap is already open at this point, so everything it brought up is undone before the
    // error is reported.
    capturing_.store(false, std::memory_order_release);
    io_active_.store(false, std::memory_order_release);
    tap_->close();
    kavo::core::log()->error("SystemAudioCapture: processing thread could not start: {}", e.what());
    set_error_status(locale_pgettext(nullptr, "Failed to start audio capture"));
    return false;
  }
  {
    std::lock_guard lock(status_mutex_);
    info_.status = capture_capturing;
    // A negative value cast to unsigned would turn into a huge one, -1 into 4294967295, so it is
    // raised to 0 first.
    info_.sample_rate = static_cast<uint32_t>(std::max(result.sample_rate, 0));
    info_.channels = static_cast<uint32_t>(std::max(result.channels, 0));
    info_.bits_per_sample = 32;
    info_.source_name = source_name;
    info_.requested_mode = config.mode;
    info_.requested_bundle_id = request.app_id;
    // Taken from what was opened, not from the request: mode 1 that fell back to system-wide
    // capture reports 0 here and 1 in requested_mode.
    info_.active_mode = result.application_streams ? 1 : 0;
    info_.fell_back = fell_back;
    info_.fallback_reason = result.fallback_reason;
  }
  kavo::core::log()->info("SystemAudioCapture: Started successfully");
  return true;
}

void SystemAudioCapture::stop() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  stop_locked(nullptr);
}

// The caller holds lifecycle_mutex_. A null `error` ends in the stopped state, a text in the error
// state. Must not run on the processing thread, which it joins.
void SystemAudioCapture::stop_locked(const kavo::fbstring* error) {
  if (!is_capturing()) return;
  kavo::core::log()->info("SystemAudioCapture: Stopping...");
  // Order matters: samples are refused first, then the tap is closed, and only then is the
  // processing thread told to end. capturing_ is cleared before the wake-up because the woken
  // thread tests it.
  io_active_.store(false, std::memory_order_release);
  tap_->close();
  capturing_.store(false, std::memory_order_release);
  signal_processing_thread();
  if (processing_thread_.joinable()) processing_thread_.join();
  // Left until after the join, as the processing thread still reads this count in its wait.
  active_rings_.store(0, std::memory_order_release);
  const uint64_t frames = frames_captured_.load();
  const uint64_t overruns = overruns_.load();
  {
    std::lock_guard lock(status_mutex_);
    info_.status = error != nullptr ? capture_error : capture_stopped;
    if (error != nullptr) info_.error = *error;
    info_.frames_captured = frames;
    info_.overruns = overruns;
  }
  kavo::core::log()->info("SystemAudioCapture: Stopped (captured {} frames, {} overruns)", frames, overruns);
}

void SystemAudioCapture::set_error_status(const kavo::fbstring& error) {
  std::lock_guard lock(status_mutex_);
  info_.status = capture_error;
  info_.error = error;
}

// ---- what the tap reports --------------------------------------------------------------------------------

void SystemAudioCapture::tap_prepare(size_t streams, int sample_rate, int channels) {
  // The control thread, inside start: no stream of an earlier start delivers any more.
  while (rings_.size() < streams) {
    // Rings are added but not removed: after a start with three streams, one with a single stream
    // keeps three rings and uses the first. Both vectors grow together to stay in step.
    rings_.push_back(std::make_unique<AudioRingBuffer>());
    ring_pointers_.push_back(rings_.back().get());
  }
  for (size_t i = 0; i < streams; ++i) rings_[i]->reset(channels, sample_rate);
  // Kept between 1 and max_channels, the width the processing thread sizes its scratch buffer for.
  tap_channels_ = std::clamp(channels, 1, AudioRingBuffer::max_channels);
  // Published after the rings are reset, and io_active_ last: tap_samples reads both with acquire,
  // so once it passes the two tests it sees rings that are ready.
  active_rings_.store(streams, std::memory_order_release);
  io_active_.store(true, std::memory_order_release);
}

void SystemAudioCapture::tap_samples(size_t stream, const float* samples, size_t frames) {
  // Drops samples that arrive before tap_prepare has finished or after a stop has begun.
  if (!io_active_.load(std::memory_order_acquire)) return;
  if (stream >= active_rings_.load(std::memory_order_acquire)) return;
  AudioRingBuffer& ring = *rings_[stream];
  // push can return false for reasons other than an overrun, so the ring's own counter is compared
  // to tell them apart. An overrun adds 1 per refused block, whatever its size.
  const uint64_t overruns_before = ring.overruns();
  if (ring.push(samples, frames, tap_channels_)) {
    // Counted per stream, before mixing: two streams that each deliver 480 frames add 960, though
    // the mix yields 480.
    frames_captured_.fetch_add(frames, std::memory_order_relaxed);
  } else if (ring.overruns() != overruns_before) {
    overruns_.fetch_add(1, std::memory_order_relaxed);
  }
  signal_processing_thread();
}

void SystemAudioCapture::tap_sources_changed() {
  // A burst of changes queues a single restart. It goes through the control thread because stop
  // closes the very tap that is reporting.
  if (restart_queued_.exchange(true)) return;
  enqueue_control_task([this] {
    // Cleared before the restart, so a change that arrives while it runs queues another one
    // instead of being lost.
    restart_queued_.store(false);
    const SystemAudioCaptureConfig config = get_config();
    // Checked when the task runs, not when it was queued, since a stop or a new configuration may
    // have come in between.
    if (!is_capturing() || !config.enabled || config.mode != 1) return;
    kavo::core::log()->info("SystemAudioCapture: the application's streams changed, starting again");
    stop();
    start();
  });
}

void SystemAudioCapture::tap_failed(const kavo::fbstring& text) {
  // Read now, not in the task: if session 4 fails and a stop and start make it 5 before the task
  // runs, 4 differs from 5 and the new capture is left alone.
  const uint64_t session = session_.load(std::memory_order_acquire);
  enqueue_control_task([this, text, session] {
    // Covers both the check and the stop, so no start can slip in between. That is why the task
    // calls stop_locked: stop would lock the same mutex a second time.
    std::lock_guard lifecycle(lifecycle_mutex_);
    // A failure of an earlier start that has been stopped since changes nothing.
    if (session != session_.load(std::memory_order_acquire) || !is_capturing()) return;
    kavo::core::log()->error("SystemAudioCapture: {}", text);
    stop_locked(&text);
  });
}

// ---- processing ------------------------------------------------------------------------------------------

void SystemAudioCapture::signal_processing_thread() { wake_.notify_one(); }

size_t SystemAudioCapture::mixable_frames() const {
  // Qualified because the member hides the free function of the same name. The time is read anew
  // on each call, so a stream that goes quiet drops out of the wait by itself.
  return kd::mixable_frames(ring_pointers_.data(), active_rings_.load(std::memory_order_acquire), steady_ns());
}

void SystemAudioCapture::processing_thread_func() {
  try_realtime_priority();
  kavo::core::utils::set_thread_name("KavoDisplay.AudioCapture");
  kavo::core::log()->info("SystemAudioCapture: Processing thread started");

  // Stream count, channels and rate hold for the life of this thread: tap_prepare runs inside
  // start, which returns early while a capture is running.
  const size_t streams = active_rings_.load(std::memory_order_acquire);
  const int channels = tap_channels_;
  const int rate = rings_[0]->sample_rate();
  // Large enough for the biggest block at the widest channel count. `n` below is capped at
  // capture_block_frames, so the mix cannot run past the end.
  std::vector<float> scratch(capture_block_frames * AudioRingBuffer::max_channels);
  kavo::network::audio_header header;
  header.sample_rate = rate;
  header.bits_per_sample = 32;
  header.channels = channels;
  kavo::core::log()->info("SystemAudioCapture: Processing thread config - channels={}, sample_rate={}", channels,
                          rate);

  bool first = true;
  uint64_t processed = 0;
  auto previous = steady::now();
  auto next_stats = previous + stats_interval;
  while (is_capturing()) {
    {
      std::unique_lock lock(wake_mutex_);
      // Ends early on a stop or when a full block is ready; otherwise the timeout lets a smaller
      // remainder through, or nothing if the rings are empty.
      wake_.wait_for(lock, processing_wait,
                     [this] { return !is_capturing() || mixable_frames() >= capture_block_frames; });
    }
    if (!is_capturing()) break;
    const size_t n = std::min(capture_block_frames, mixable_frames());
    if (n > 0) {
      mix_rings(ring_pointers_.data(), streams, n, scratch.data(), channels);
      if (first) {
        kavo::core::log()->info("SystemAudioCapture: First audio received - {} frames", n);
        first = false;
      }
      header.frames = n;
      // Bytes of 32-bit samples: 480 frames of 2 channels make 480 * 2 * 4 = 3840.
      header.size = n * static_cast<uint64_t>(channels) * 4;
      const auto now = steady::now();
      const double took_us = static_cast<double>(
          std::chrono::duration_cast<std::chrono::microseconds>(now - previous).count());
      // Time since the previous delivery, waiting included, divided by the playing time of this
      // block. 480 frames at 48000 Hz last 10000 us, so a gap of 5000 us gives 0.5.
      processing_load_.store(static_cast<float>(took_us / (static_cast<double>(n) * 1e6 / rate)),
                             std::memory_order_relaxed);
      previous = now;
      deliver_audio(header, scratch.data());
      processed += n;
    }
    if (steady::now() >= next_stats) {
      // Advanced from the planned time, not from now, so late wake-ups do not add up.
      next_stats += stats_interval;
      kavo::core::log()->debug(
          "SystemAudioCapture: IOProc calls={}, null_input={}, empty_buf={}, ring_avail={}, total_processed={}",
          s_io_proc_call_count.load(), s_io_proc_null_input_count.load(), s_io_proc_empty_buffer_count.load(),
          rings_[0]->available(), processed);
    }
  }
  kavo::core::log()->info("SystemAudioCapture: Processing thread stopped");
}

void SystemAudioCapture::deliver_audio(const kavo::network::audio_header& header, const float* samples) {
  const size_t count = static_cast<size_t>(header.frames) * static_cast<size_t>(header.channels);
  {
    // The meter keeps only the latest block. Its lock is released before the hub is called, so a
    // slow hub does not block get_display_audio.
    std::lock_guard lock(meter_mutex_);
    meter_header_ = header;
    meter_samples_.assign(samples, samples + count);
  }
  {
    // Held during the push: once clear_audio_manager_if_active or set_audio_manager returns, no
    // call into the previous hub is still running.
    std::lock_guard lock(hub_mutex_);
    if (hub_ != nullptr)
      hub_->push_audio_frame(header, reinterpret_cast<const uint8_t*>(samples), steady_us(), INT64_MIN);
  }
  wav_dump_.record(header, samples);
}

// ---- readings --------------------------------------------------------------------------------------------

SystemAudioCaptureInfo SystemAudioCapture::get_info() const {
  SystemAudioCaptureInfo info;
  {
    std::lock_guard lock(status_mutex_);
    info = info_;
  }
  // The totals in info_ are written only by a stop, so the live counters replace them.
  info.frames_captured = frames_captured_.load(std::memory_order_relaxed);
  info.overruns = overruns_.load(std::memory_order_relaxed);
  return info;
}

// No permission is needed to record what the sound server plays.
int SystemAudioCapture::get_permission_status() const { return capture_permission_granted; }

void SystemAudioCapture::request_permission(const std::function<void(bool)>& callback) {
  // Called at once on the caller's thread, before this returns; an empty callback is allowed.
  if (callback) callback(true);
}

// The hub is not owned here, so it has to be detached before it is destroyed; null detaches it.
void SystemAudioCapture::set_audio_manager(AudioManager* hub) {
  std::lock_guard lock(hub_mutex_);
  hub_ = hub;
}

bool SystemAudioCapture::clear_audio_manager_if_active(AudioManager* hub) {
  std::lock_guard lock(hub_mutex_);
  // A hub that goes away after another has taken its place must not detach the newer one.
  if (hub_ != hub) return false;
  hub_ = nullptr;
  return true;
}

std::vector<SystemAudioCapture::OutputDevice> SystemAudioCapture::get_available_devices() const {
  return {OutputDevice{"", "System Audio (All Output)", true}};
}

// Copies the latest block without consuming it, so calls between two deliveries return the same
// samples. `len` is in bytes.
bool SystemAudioCapture::get_display_audio(kavo::network::audio_header& header, void* dst, size_t len) const {
  if (!is_capturing()) return false;
  std::lock_guard lock(meter_mutex_);
  if (meter_samples_.empty() || meter_header_.frames == 0) return false;
  header = meter_header_;
  const size_t stored = meter_samples_.size() * sizeof(float);
  if (len < stored) {
    // The header is cut to the whole frames that fit: 100 bytes at 2 channels give 100 / 4 / 2 =
    // 12 frames and a size of 96.
    header.frames = header.channels > 0 ? len / 4 / static_cast<size_t>(header.channels) : 0;
    header.size = static_cast<uint64_t>(header.channels > 0 ? header.channels : 0) * header.frames * 4;
  }
  std::memcpy(dst, meter_samples_.data(), std::min(stored, len));
  // False when not even one frame fits, such as 4 bytes at 2 channels; `header` and `dst` have
  // been written by then all the same.
  return header.frames != 0;
}

// ---- WAV dump --------------------------------------------------------------------------------------------

bool SystemAudioCapture::start_wav_dump(const kavo::fbstring& path, int max_seconds) {
  // The samples come from deliver_audio, so the dump grows only while a capture is delivering
  // blocks.
  return wav_dump_.start(path, max_seconds);
}
void SystemAudioCapture::stop_wav_dump() { wav_dump_.stop(); }
bool SystemAudioCapture::is_wav_dumping() const { return wav_dump_.is_active(); }
kavo::fbstring SystemAudioCapture::get_wav_dump_path() const { return wav_dump_.path(); }
uint64_t SystemAudioCapture::get_wav_dump_frames() const { return wav_dump_.frames_written(); }

}  // namespace kd
