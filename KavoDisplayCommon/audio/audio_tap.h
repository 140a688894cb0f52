#pragma once
// The sound server's side of system audio capture, behind a narrow interface so the capture's control
// and processing logic runs against a fake tap in tests. The PulseAudio tap is the only code that
// speaks to the sound server.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/fbstring.h"

namespace kd {

struct AudioTapRequest {
  bool application_mode = false;
  kavo::fbstring app_id;       // matched exactly against the application's stream properties
  kavo::fbstring source_name;  // names the application streams
};

enum class AudioTapOutcome {
  started,
  connect_failed,  // no sound server: error_text is the reason
  stream_failed,   // a stream could not be made or connected: error_number is the server's error
  never_ready,     // a stream never became ready
};

struct AudioTapResult {
  AudioTapOutcome outcome = AudioTapOutcome::connect_failed;
  int error_number = 0;
  kavo::fbstring error_text;  // the server's words for the failure
  int sample_rate = 0;
  int channels = 0;
  bool application_streams = false;  // false: the system-wide monitor
  kavo::fbstring fallback_reason;    // why application mode fell back; empty when it did not
};

// What a tap reports to its capture. The sample calls come on the tap's I/O thread and must neither
// lock, allocate nor log; the others come on the tap's own thread and only queue work.
class AudioTapListener {
 public:
  virtual ~AudioTapListener() = default;
  // Before any stream connects: how many streams deliver, at which rate and channel count.
  virtual void tap_prepare(size_t streams, int sample_rate, int channels) = 0;
  // Interleaved float samples of stream `stream`; null `samples` is silence of `frames` frames.
  virtual void tap_samples(size_t stream, const float* samples, size_t frames) = 0;
  // The set of matching application streams changed: capture should start again.
  virtual void tap_sources_changed() = 0;
  // Capture cannot go on (the server went, a stream failed): the text says why.
  virtual void tap_failed(const kavo::fbstring& text) = 0;
};

class AudioTap {
 public:
  virtual ~AudioTap() = default;
  // Connects and starts delivering to `listener`. On any outcome but `started`, nothing is left open.
  virtual AudioTapResult open(const AudioTapRequest& request, AudioTapListener& listener) = 0;
  // Ends delivery and frees every server object; after it returns no listener call is made. Safe when
  // nothing is open.
  virtual void close() = 0;
  // Any thread, for the application's exit: every wait on the sound server, under way or to come,
  // ends at once, so an open in progress fails promptly and later opens fail at once. For good: the
  // tap opens nothing after it.
  virtual void abandon() {}
};

// Counters of the tap's I/O callback, for the capture's periodic log: calls, holes in the stream (silence
// delivered) and calls with nothing to read.
extern std::atomic<uint64_t> s_io_proc_call_count;
extern std::atomic<uint64_t> s_io_proc_null_input_count;
extern std::atomic<uint64_t> s_io_proc_empty_buffer_count;

// The tap on the PulseAudio client API (PipeWire serves it too).
std::unique_ptr<AudioTap> make_pulse_audio_tap();

}  // namespace kd
