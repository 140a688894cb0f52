#pragma once
// What the audio tests share: tones played into the private server as an application would, a capture
// of its own on the PulseAudio tap, and the analysis of a WAV dump of what it captured.
#include <memory>
#include <string>
#include <vector>

#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

namespace kavo::test {

struct tone {
  std::string name;    // application.name
  std::string binary;  // application.process.binary
  double frequency = 1000;
  double amplitude = 0.5;
};

// A player of one tone until stopped; start() returns once its stream is connected.
class tone_player {
 public:
  bool start(const pulse_server& server, const tone& t);
  void stop() { child_.stop(); }
  int pid() const { return child_.pid(); }
  const std::string& output() { return child_.output(); }

 private:
  background_child child_;
};

// What sox makes of channel 1 of a capture, trimmed 50 ms at both ends.
struct tone_analysis {
  bool read = false;
  std::string sox_output;
  double rough_frequency = 0;
  double maximum_amplitude = 0;
  double rms = 0;
};
// `filter` is sox effects put before the trim, e.g. {"sinc", "900-1100"}.
tone_analysis analyse_capture(const std::string& wav, const std::vector<std::string>& filter = {});
// The frequency from the zero crossings of channel 1 of a 32-bit float WAV.
double zero_crossing_frequency(const std::string& wav);
// A capture judged against what was played, on a busy machine too: a player or a server starved of
// the processor leaves gaps in its stream, and each gap breaks the sine where it falls. Measures over
// the whole file (sox's rough frequency from the signal's slope, one DFT over all of it) count every
// break; these take the median over the stretches of the capture, which the gaps of a starved player
// leave mostly whole.
//
// The amplitude of the sine at `hz` in channel 1 of a 32-bit float WAV: the median over 50 ms windows of
// a single-bin DFT. `hz` is a multiple of 20 Hz, so a window holds whole cycles of every such tone and
// tones a few hundred hertz apart do not leak into each other.
double tone_amplitude(const std::string& wav, double hz);
// The frequency of channel 1 of a 32-bit float WAV from the median length of its cycles (rising zero
// crossing to rising zero crossing).
double cycle_frequency(const std::string& wav);

// A capture of its own over the PulseAudio tap, for the server PULSE_SERVER names.
std::unique_ptr<kd::SystemAudioCapture> make_pulse_capture();
kd::SystemAudioCaptureConfig capture_config(int mode, const std::string& id = "");
// Waits until the capture's status is `status`; false at the limit.
bool wait_for_status(const kd::SystemAudioCapture& capture, uint32_t status);
// Dumps `seconds` of what the capture delivers into `wav`, from a quarter of a second after the call on;
// false when it did not deliver them in time.
bool record_capture(kd::SystemAudioCapture& capture, const std::string& wav, double seconds);

}  // namespace kavo::test
