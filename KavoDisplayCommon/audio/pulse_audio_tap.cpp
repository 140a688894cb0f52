// The capture's tap on the PulseAudio client API: the only file that speaks to the sound server.
//
// One threaded main loop and one context per open. System-wide capture records the default sink's
// monitor source; one application's capture records each of its sink inputs through its sink's monitor
// (pa_stream_set_monitor_stream), one stream and one ring each. Nothing on the user's server is moved,
// loaded or changed, and no server is ever started for us (PA_CONTEXT_NOAUTOSPAWN).
//
// Every call below runs with the main loop's lock held, on the control thread (open, close) or on the
// main loop's own thread (the callbacks), which only signal waiters or report to the listener; abandon
// comes from the exit's thread and only signals.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "KavoDisplayCommon/audio/audio_tap.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "core/log/log_text.h"
#include "core/log/logger.h"

namespace kd {
namespace {

constexpr int capture_channels = 2;
constexpr uint32_t fragment_bytes = 3840;  // 480 frames of two float channels: 10 ms at 48 kHz
// Bounds each wait separately; open waits several times in a row, so it can take longer than this
// in total.
constexpr pa_usec_t answer_limit = 5 * PA_USEC_PER_SEC;

// What recording from a sink needs: the name of its monitor source and the sample rate.
struct sink_facts {
  std::string monitor_source;
  uint32_t rate = 0;
};

struct matched_input {
  uint32_t index = PA_INVALID_INDEX;
  uint32_t sink = PA_INVALID_INDEX;
};

// One equal property is enough, and the whole string must match, case included. The process id is
// a property text too, so the id "1234" matches the process with that number. A property the
// stream lacks is skipped.
bool proplist_names(const pa_proplist* props, const std::string& id) {
  for (const char* key : {PA_PROP_APPLICATION_PROCESS_BINARY, PA_PROP_APPLICATION_NAME, PA_PROP_APPLICATION_ID,
                          PA_PROP_APPLICATION_PROCESS_ID}) {
    const char* value = pa_proplist_gets(props, key);
    if (value != nullptr && id == value) return true;
  }
  return false;
}

class PulseAudioTap final : public AudioTap {
 public:
  ~PulseAudioTap() override { close(); }
  AudioTapResult open(const AudioTapRequest& request, AudioTapListener& listener) override;
  void close() override;
  void abandon() override;

 private:
  // The user data of a stream's callbacks. It is held through a unique_ptr so its address stays
  // the same when streams_ grows.
  struct stream_slot {
    PulseAudioTap* tap = nullptr;
    pa_stream* stream = nullptr;
    // Position in streams_, passed to tap_samples as the stream number; it stays below the count
    // announced by tap_prepare.
    size_t index = 0;
    uint32_t sink_input = PA_INVALID_INDEX;  // the monitored application stream; none system-wide
  };

  AudioTapResult fail(AudioTapOutcome outcome, int error_number, const std::string& text);
  int context_error() const { return context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN; }
  // Waits on the main loop until `done` holds, the context fails or the limit passes; true when done.
  bool wait_for(const std::function<bool()>& done);
  // Runs one query to its end; false when the server did not answer.
  bool finish(pa_operation* operation);
  bool connect_context();
  bool read_sink(const char* name, uint32_t index, sink_facts& out);
  bool find_application_inputs(std::vector<matched_input>& out);
  bool add_stream(const std::string& name, const std::string& source, uint32_t rate, uint32_t sink_input,
                  AudioTapResult& result);

  static void on_context_state(pa_context* context, void* self);
  static void on_stream_state(pa_stream* stream, void* slot);
  static void on_read(pa_stream* stream, size_t bytes, void* slot);
  static void on_subscription(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* self);
  static void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  // Written under `loop_mutex_` by open and close (the control thread), read under it by abandon; the
  // control thread reads it without.
  pa_threaded_mainloop* loop_ = nullptr;
  std::mutex loop_mutex_;  // before the main loop's lock
  // Set once and never cleared. It is atomic because abandon stores it before taking any lock.
  std::atomic<bool> abandoned_{false};
  pa_context* context_ = nullptr;
  std::vector<std::unique_ptr<stream_slot>> streams_;
  // Borrowed from the caller of open; it must stay alive until close returns.
  AudioTapListener* listener_ = nullptr;
  bool application_mode_ = false;
  std::string app_id_;
  std::set<uint32_t> captured_inputs_;
  bool delivering_ = false;  // from a successful open to close: failures are reported, not returned
  // Cleared at the start of each wait_for. open reads it after a failed connection to choose the
  // error text.
  bool timed_out_ = false;
};

void PulseAudioTap::on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* tap = static_cast<PulseAudioTap*>(self);
  tap->timed_out_ = true;
  // Setting the flag does not wake the sleeping thread; the signal makes wait_for test its
  // conditions again.
  pa_threaded_mainloop_signal(tap->loop_, 0);
}

// Call with the main loop's lock held: pa_threaded_mainloop_wait gives it up while sleeping, so
// the callbacks can run, and holds it again on return. Any signal can end the sleep, not just the
// awaited one, hence the loop around it.
bool PulseAudioTap::wait_for(const std::function<bool()>& done) {
  timed_out_ = false;
  pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + answer_limit, on_timer, this);
  while (!done() && !timed_out_ && !abandoned_.load() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
    pa_threaded_mainloop_wait(loop_);
  // Freed before returning, so a late timer cannot set timed_out_ during a later wait.
  if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  // Asked once more, so an answer that arrived together with the timeout still counts as done.
  return done();
}

// Takes over the caller's reference to the operation and releases it on every path. A null
// operation, which is what a request that could not be sent returns, counts as unanswered.
bool PulseAudioTap::finish(pa_operation* operation) {
  if (operation == nullptr) return false;
  // The query callbacks only store their data; this callback gives the signal that wakes wait_for
  // when the operation ends.
  pa_operation_set_state_callback(
      operation, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      loop_);
  const bool done = wait_for([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  // An operation also stops running when it is cancelled, for instance because the connection
  // went, so having ended is not the same as having been answered.
  const bool answered = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
  // The query callbacks write to local variables of the calling method. Cancelling keeps a late
  // answer from writing to them after that method has returned.
  if (!done) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return answered;
}

void PulseAudioTap::on_context_state(pa_context* context, void* self) {
  auto* tap = static_cast<PulseAudioTap*>(self);
  // Signalled on every state change, because connect_context waits for the ready state and
  // wait_for gives up on a failed one.
  pa_threaded_mainloop_signal(tap->loop_, 0);
  const pa_context_state_t state = pa_context_get_state(context);
  if (tap->delivering_ && !PA_CONTEXT_IS_GOOD(state))
    tap->listener_->tap_failed(std::string("Lost the connection to the sound server: ") +
                               pa_strerror(pa_context_errno(context)));
}

void PulseAudioTap::on_stream_state(pa_stream* stream, void* slot_pointer) {
  auto* slot = static_cast<stream_slot*>(slot_pointer);
  PulseAudioTap* tap = slot->tap;
  pa_threaded_mainloop_signal(tap->loop_, 0);
  // Until open has succeeded, a bad stream shows up as open's own result, so nothing is reported
  // to the listener here.
  if (!tap->delivering_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
  const int error = pa_context_errno(tap->context_);
  // The server ends a monitoring stream when the application stream it follows goes: the set of
  // application streams changed, which is a restart, not a failure.
  if (slot->sink_input != PA_INVALID_INDEX && error == PA_ERR_KILLED) {
    tap->listener_->tap_sources_changed();
    return;
  }
  // A context that failed reports the failure itself.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(tap->context_))) return;
  tap->listener_->tap_failed(std::string("Audio capture stream failed: ") + pa_strerror(error));
}

// The I/O callback: no lock of ours, no allocation, no log line.
void PulseAudioTap::on_read(pa_stream* stream, size_t, void* slot_pointer) {
  auto* slot = static_cast<stream_slot*>(slot_pointer);
  s_io_proc_call_count.fetch_add(1, std::memory_order_relaxed);
  // Several fragments may be waiting at one call, so reading goes on until the buffer is empty.
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    // Zero bytes means the buffer is empty. Nothing was handed out then, so there is nothing to
    // drop.
    if (bytes == 0) {
      s_io_proc_empty_buffer_count.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // A full fragment of 3840 bytes holds 3840 / (4 x 2) = 480 frames.
    const size_t frames = bytes / (sizeof(float) * capture_channels);
    if (data == nullptr) s_io_proc_null_input_count.fetch_add(1, std::memory_order_relaxed);
    // A hole in the stream (data null) is silence of its length.
    if (frames > 0) slot->tap->listener_->tap_samples(slot->index, static_cast<const float*>(data), frames);
    // Moves on to the next fragment and is needed for holes too, or the next peek would return the
    // same one. The data pointer ends here, so the listener must have finished with the samples
    // when tap_samples returns.
    pa_stream_drop(stream);
  }
}

void PulseAudioTap::on_subscription(pa_context* context, pa_subscription_event_type_t event, uint32_t index,
                                    void* self) {
  auto* tap = static_cast<PulseAudioTap*>(self);
  if (!tap->delivering_ || (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
    // A removed stream can no longer be asked for its properties, so the remembered indexes decide
    // whether it was one of ours.
    if (tap->captured_inputs_.count(index) != 0) tap->listener_->tap_sources_changed();
    return;
  }
  // A stream already captured also sends change events, for instance for its volume; these must
  // not restart the capture.
  if (tap->captured_inputs_.count(index) != 0) return;
  // A new application stream, or one whose properties changed: capture starts again when it matches.
  pa_operation* query = pa_context_get_sink_input_info(
      context, index,
      [](pa_context*, const pa_sink_input_info* info, int eol, void* self_pointer) {
        auto* t = static_cast<PulseAudioTap*>(self_pointer);
        // The answer comes later, so delivering_ is tested again. The server calls this once for
        // the entry and once more with eol set and no entry.
        if (eol == 0 && info != nullptr && t->delivering_ && proplist_names(info->proplist, t->app_id_))
          t->listener_->tap_sources_changed();
      },
      tap);
  // Releases only our reference; the query still completes. Waiting for it here would block the
  // main loop's own thread, which has to deliver the answer.
  if (query != nullptr) pa_operation_unref(query);
}

AudioTapResult PulseAudioTap::fail(AudioTapOutcome outcome, int error_number, const std::string& text) {
  AudioTapResult result;
  result.outcome = outcome;
  result.error_number = error_number;
  result.error_text = text;
  return result;
}

// The connect call only starts the attempt; the context becomes ready, or fails, through later
// state changes.
bool PulseAudioTap::connect_context() {
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  return wait_for([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
}

// Looks the sink up by name when one is given, otherwise by index. The callback fills q on this
// stack frame, which works because finish ends or cancels the operation before returning.
bool PulseAudioTap::read_sink(const char* name, uint32_t index, sink_facts& out) {
  struct query {
    sink_facts* out;
    bool found;
  } q{&out, false};
  auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* qq = static_cast<query*>(data);
    if (eol == 0 && info != nullptr) {
      qq->out->rate = info->sample_spec.rate;
      qq->out->monitor_source = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
      qq->found = true;
    }
  };
  pa_operation* operation = name != nullptr ? pa_context_get_sink_info_by_name(context_, name, on_sink, &q)
                                            : pa_context_get_sink_info_by_index(context_, index, on_sink, &q);
  // finish must come first, since it is what lets the callback run. A sink without a monitor
  // source or a rate cannot be recorded and counts as not found.
  return finish(operation) && q.found && !out.monitor_source.empty() && out.rate > 0;
}

// True with an empty list means the server answered and nothing matched; false means the list
// could not be read. open gives a different fallback reason for each, and clears the list on false
// because it may be partly filled.
bool PulseAudioTap::find_application_inputs(std::vector<matched_input>& out) {
  struct query {
    const std::string* id;
    std::vector<matched_input>* out;
  } q{&app_id_, &out};
  pa_operation* operation = pa_context_get_sink_input_info_list(
      context_,
      [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        auto* qq = static_cast<query*>(data);
        if (eol == 0 && info != nullptr && proplist_names(info->proplist, *qq->id))
          qq->out->push_back({info->index, info->sink});
      },
      &q);
  return finish(operation);
}

bool PulseAudioTap::add_stream(const std::string& name, const std::string& source, uint32_t rate,
                               uint32_t sink_input, AudioTapResult& result) {
  // on_read turns bytes into frames on the basis of this format, so the two must change together.
  const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, rate, capture_channels};
  auto slot = std::make_unique<stream_slot>();
  slot->tap = this;
  slot->index = streams_.size();
  slot->sink_input = sink_input;
  slot->stream = pa_stream_new(context_, name.c_str(), &sample_format, nullptr);
  bool made = slot->stream != nullptr;
  // Must come before the stream is connected; it narrows the sink's monitor to this one
  // application stream.
  if (made && sink_input != PA_INVALID_INDEX) made = pa_stream_set_monitor_stream(slot->stream, sink_input) == 0;
  if (made) {
    pa_stream_set_state_callback(slot->stream, on_stream_state, slot.get());
    pa_stream_set_read_callback(slot->stream, on_read, slot.get());
    pa_buffer_attr attr{};
    // The value -1 leaves a setting to the server. For recording only maxlength and fragsize
    // matter; the other three belong to playback.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = fragment_bytes;
    made = pa_stream_connect_record(slot->stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) == 0;
  }
  // Stored even when connecting failed, so that close releases the stream. A null stream is not
  // stored, because close passes each stored one to the library.
  if (slot->stream != nullptr) streams_.push_back(std::move(slot));
  if (!made) {
    const int error = context_error();
    kavo::core::log()->error("SystemAudioCapture: capture stream \"{}\" on {} could not be made: {}", name,
                             kavo::core::log_text(source), pa_strerror(error));
    result = fail(AudioTapOutcome::stream_failed, error, pa_strerror(error));
    return false;
  }
  return true;
}

void PulseAudioTap::abandon() {
  // Stored before looking for a loop, so an open that has not made its loop yet still finds the
  // flag, either at its start or in its first wait.
  abandoned_.store(true);
  // Keeps the loop alive while it is signalled: close takes loop_ away under this mutex before
  // freeing it.
  std::lock_guard guard(loop_mutex_);
  if (loop_ == nullptr) return;
  // With the lock held, the waiting thread is either asleep or has yet to test the flag, so the
  // wake-up cannot be lost.
  pa_threaded_mainloop_lock(loop_);
  pa_threaded_mainloop_signal(loop_, 0);
  pa_threaded_mainloop_unlock(loop_);
}

AudioTapResult PulseAudioTap::open(const AudioTapRequest& request, AudioTapListener& listener) {
  // Ends an earlier capture first, so the stream indexes start at 0 and the old loop is freed.
  close();
  if (abandoned_.load()) return fail(AudioTapOutcome::connect_failed, PA_ERR_INTERNAL, "capture is ending");
  listener_ = &listener;
  application_mode_ = request.application_mode;
  app_id_ = request.app_id;

  {
    std::lock_guard guard(loop_mutex_);
    loop_ = pa_threaded_mainloop_new();
  }
  if (loop_ == nullptr) return fail(AudioTapOutcome::connect_failed, PA_ERR_INTERNAL, "no main loop");
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "KavoDisplay");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "KavoDisplay", props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    close();
    return fail(AudioTapOutcome::connect_failed, PA_ERR_INTERNAL, "no client context");
  }
  // Installed before the loop's thread starts, so no state change is missed and no lock is needed
  // yet.
  pa_context_set_state_callback(context_, on_context_state, this);
  pa_context_set_subscribe_callback(context_, on_subscription, this);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    close();
    return fail(AudioTapOutcome::connect_failed, PA_ERR_INTERNAL, "the main loop could not start");
  }

  AudioTapResult result;
  // Unlocks before close, which stops the loop and waits for its thread; that thread could not
  // finish while this one held the lock. Callers build the result first, while the context can
  // still give its error number.
  const auto failed = [&](AudioTapResult outcome) {
    pa_threaded_mainloop_unlock(loop_);
    close();
    return outcome;
  };
  pa_threaded_mainloop_lock(loop_);
  if (!connect_context()) {
    const int error = context_error();
    // Giving up or running out of time leaves no error in the context, and its text would then
    // read as success, so these two cases get their own words.
    const std::string reason = abandoned_.load()                  ? "capture is ending"
                               : timed_out_ && error == PA_OK ? "the server did not answer"
                                                              : pa_strerror(error);
    return failed(fail(AudioTapOutcome::connect_failed, error, reason));
  }

  std::string default_sink;
  pa_operation* server_query = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        if (info != nullptr && info->default_sink_name != nullptr)
          *static_cast<std::string*>(data) = info->default_sink_name;
      },
      &default_sink);
  sink_facts default_facts;
  // The order matters: default_sink is filled only once finish has returned. The default sink is
  // needed in application mode too, since capture falls back to its monitor.
  if (!finish(server_query) || default_sink.empty() || !read_sink(default_sink.c_str(), 0, default_facts)) {
    kavo::core::log()->error("SystemAudioCapture: the sound server names no default output with a monitor");
    return failed(fail(AudioTapOutcome::stream_failed, PA_ERR_NOENTITY, pa_strerror(PA_ERR_NOENTITY)));
  }

  std::vector<matched_input> inputs;
  if (application_mode_) {
    if (!find_application_inputs(inputs)) {
      result.fallback_reason = kd::catalogue_key("Failed to read audio process list");
      inputs.clear();
    } else if (inputs.empty()) {
      result.fallback_reason = kd::catalogue_key("No matching audio process found");
    }
    // Application streams come and go with playback: a change in the matching set starts capture again,
    // so a host that starts playing later is picked up.
    pa_operation* subscribed = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
    if (subscribed != nullptr) pa_operation_unref(subscribed);
  }

  // All streams of one capture share one rate: the first match's sink rate; the server resamples the rest.
  uint32_t rate = default_facts.rate;
  std::vector<std::pair<matched_input, sink_facts>> sources;
  // An input whose sink cannot be read is left out, so the announced stream count covers only
  // those that will be recorded.
  for (const matched_input& input : inputs) {
    sink_facts facts;
    if (read_sink(nullptr, input.sink, facts)) sources.emplace_back(input, facts);
  }
  // With matches on sinks of 48000 and 44100 Hz, in that order, both streams are recorded at
  // 48000.
  if (!sources.empty()) rate = sources.front().second.rate;

  // Must come before any stream is connected: on_read does not look at delivering_, so samples can
  // reach the listener while open is still waiting for the streams.
  listener.tap_prepare(sources.empty() ? 1 : sources.size(), static_cast<int>(rate), capture_channels);
  if (sources.empty()) {
    if (!add_stream("KavoDisplay System Audio Tap", default_facts.monitor_source, rate, PA_INVALID_INDEX, result))
      return failed(result);
  } else {
    for (const auto& [input, facts] : sources) {
      const std::string name = "KavoDisplay App Audio Tap (" + request.source_name + ")";
      if (!add_stream(name, facts.monitor_source, rate, input.index, result)) return failed(result);
      // Filled before delivering_ is set, so on_subscription compares events with the complete
      // set.
      captured_inputs_.insert(input.index);
    }
  }
  // One wait covers all the streams, so they share a single time limit.
  const bool ready = wait_for([this] {
    for (const auto& slot : streams_)
      if (pa_stream_get_state(slot->stream) != PA_STREAM_READY) return false;
    return true;
  });
  if (!ready) {
    const int error = context_error();
    return failed(fail(AudioTapOutcome::never_ready, error, pa_strerror(error)));
  }
  // Set with the lock held, so the callbacks see it only once all streams are ready. From here on
  // failures go to the listener.
  delivering_ = true;
  pa_threaded_mainloop_unlock(loop_);

  kavo::core::log()->info("SystemAudioCapture: Tap created - {}Hz, {} channels, 32 bits, {} stream(s){}", rate,
                          capture_channels, streams_.size(),
                          sources.empty() ? " on " + default_facts.monitor_source : std::string());
  result.outcome = AudioTapOutcome::started;
  result.sample_rate = static_cast<int>(rate);
  result.channels = capture_channels;
  result.application_streams = !sources.empty();
  return result;
}

void PulseAudioTap::close() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  delivering_ = false;
  for (const auto& slot : streams_) {
    // Callbacks are removed under the loop's lock, so none is running now and none starts later;
    // this is how close keeps its promise of no further listener calls.
    pa_stream_set_read_callback(slot->stream, nullptr, nullptr);
    pa_stream_set_state_callback(slot->stream, nullptr, nullptr);
    // Only a stream that is connecting or ready can be disconnected; one that failed or was never
    // connected is just released.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(slot->stream))) pa_stream_disconnect(slot->stream);
    pa_stream_unref(slot->stream);
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  // Released before the stop below, which waits for the loop's thread and would hang if that
  // thread were waiting for this lock.
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop* loop = nullptr;
  {
    std::lock_guard guard(loop_mutex_);
    // From here abandon finds no loop and returns, and a second close returns at once. Stopping
    // and freeing then need no mutex.
    loop = std::exchange(loop_, nullptr);
  }
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  // The slots go only after the loop's thread has ended, since its callbacks were given pointers
  // to them.
  streams_.clear();
  captured_inputs_.clear();
  listener_ = nullptr;
}

}  // namespace

std::unique_ptr<AudioTap> make_pulse_audio_tap() { return std::make_unique<PulseAudioTap>(); }

}  // namespace kd
