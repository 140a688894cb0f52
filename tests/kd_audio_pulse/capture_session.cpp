/*
 * Plays tones from child processes, sets up captures, dumps what they deliver into a WAV file and
 * measures that file. A test starts its players, configures a capture, waits for its status,
 * records, and only then analyses the finished dump. One analysis hands the file to sox; the
 * others read the first channel's samples themselves. Failures come back as false, 0 or -1 instead
 * of test assertions, so callers have to check the results.
 */
#include "tests/kd_audio_pulse/capture_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "tests/support/wait_until.h"

namespace kavo::test {
namespace {

// Limits one wait, not a whole call: record_capture waits twice and can take about double this
// before it gives up.
constexpr auto answer_limit = std::chrono::seconds(20);

// The label is itself part of the regular expression, so callers can write \s+ where sox pads its
// columns. Gives -1 when the label is not found.
double number_after(const std::string& text, const std::string& label) {
  const std::regex pattern(label + R"(:\s*(-?[0-9.]+))");
  std::smatch match;
  return std::regex_search(text, match, pattern) ? std::stod(match[1]) : -1.0;
}

}  // namespace

bool tone_player::start(const pulse_server& server, const tone& t) {
  child_options options;
  options.argv = {KAVO_TONE_PLAYER,
                  "--name",
                  t.name,
                  "--binary",
                  t.binary,
                  "--frequency",
                  std::to_string(t.frequency),
                  "--amplitude",
                  std::to_string(t.amplitude)};
  options.set_env = server.client_environment();
  if (!child_.start(options)) return false;
  // The wait also ends when the child exits, so a player that fails at once does not cost the full
  // limit. The final running() tells the two endings apart and rejects a player that died after
  // printing.
  return wait_until([this] { return child_.output().find("playing") != std::string::npos || !child_.running(); },
                    answer_limit) &&
         child_.running();
}

tone_analysis analyse_capture(const std::string& wav, const std::vector<std::string>& filter) {
  child_options sox;
  sox.argv = {"/usr/bin/sox", wav, "-n", "remix", "1"};
  sox.argv.insert(sox.argv.end(), filter.begin(), filter.end());
  // The negative position counts from the end: of a 1.5 s dump, sox measures the 1.4 s in the
  // middle. stat comes last so that it sees the filtered and trimmed signal.
  for (const char* part : {"trim", "0.05", "-0.05", "stat"}) sox.argv.push_back(part);
  const child_result result = run_child(sox);
  tone_analysis out;
  out.sox_output = result.output;
  out.read = result.exit_code == 0;
  out.rough_frequency = number_after(result.output, "Rough\\s+frequency");
  out.maximum_amplitude = number_after(result.output, "Maximum amplitude");
  out.rms = number_after(result.output, "RMS\\s+amplitude");
  return out;
}

namespace {

// Channel 1 of a 32-bit float WAV as this project's dump writes it (a 44-byte header).
struct first_channel {
  std::vector<float> samples;
  double rate = 0;
};

first_channel read_first_channel(const std::string& wav) {
  std::ifstream in(wav, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  first_channel out;
  // Header only or less: no samples and a rate of 0, which the measuring functions turn into a
  // result of 0.
  if (bytes.size() <= 44) return out;
  uint16_t channels = 0;
  uint32_t rate = 0;
  std::memcpy(&channels, bytes.data() + 22, 2);
  std::memcpy(&rate, bytes.data() + 24, 4);
  if (channels == 0 || rate == 0) return out;
  // Counts whole frames and drops a partial one at the end. With two channels a frame is 8 bytes,
  // so 384044 bytes hold 48000 frames.
  const size_t frames = (bytes.size() - 44) / (4 * channels);
  out.rate = rate;
  out.samples.resize(frames);
  for (size_t f = 0; f < frames; ++f) std::memcpy(&out.samples[f], bytes.data() + 44 + f * 4 * channels, 4);
  return out;
}

}  // namespace

double zero_crossing_frequency(const std::string& wav) {
  const first_channel c = read_first_channel(wav);
  if (c.samples.size() < 2) return 0;
  size_t crossings = 0;
  for (size_t f = 1; f < c.samples.size(); ++f) crossings += (c.samples[f - 1] < 0) != (c.samples[f] < 0);
  // A sine crosses zero twice per cycle: 3000 crossings in 1.5 s make 1000 Hz. The rate is not 0
  // here, because samples are filled in only when the header gave one.
  return static_cast<double>(crossings) / 2.0 / (static_cast<double>(c.samples.size()) / c.rate);
}

double tone_amplitude(const std::string& wav, double hz) {
  const first_channel c = read_first_channel(wav);
  const size_t window = static_cast<size_t>(c.rate / 20);  // 50 ms
  if (window == 0 || c.samples.size() < window) return 0;
  const double step = 2.0 * M_PI * hz / c.rate;
  std::vector<double> amplitudes;
  // Windows do not overlap, and an incomplete one at the end is left out; 2 s at 48 kHz give 40
  // windows of 2400 samples.
  for (size_t start = 0; start + window <= c.samples.size(); start += window) {
    double re = 0, im = 0;
    for (size_t f = 0; f < window; ++f) {
      re += c.samples[start + f] * std::cos(step * static_cast<double>(f));
      im -= c.samples[start + f] * std::sin(step * static_cast<double>(f));
    }
    // Over whole cycles a sine of amplitude 0.5 sums to 0.5 * 2400 / 2 = 600, and 2 * 600 / 2400
    // gives 0.5 back. hypot drops the phase, so it does not matter where in a cycle a window
    // begins.
    amplitudes.push_back(2.0 * std::hypot(re, im) / static_cast<double>(window));
  }
  // Puts only the middle element in place, which is cheaper than sorting. With an even count this
  // is the upper of the two middle values.
  std::nth_element(amplitudes.begin(), amplitudes.begin() + amplitudes.size() / 2, amplitudes.end());
  return amplitudes[amplitudes.size() / 2];
}

double cycle_frequency(const std::string& wav) {
  const first_channel c = read_first_channel(wav);
  // Rising zero crossings, placed between their two samples.
  std::vector<double> crossings;
  for (size_t f = 1; f < c.samples.size(); ++f) {
    const double a = c.samples[f - 1], b = c.samples[f];
    // With a = -0.1 and b = 0.3 the crossing lies 0.25 of a sample after the first. a is below 0
    // and b is not, so the divisor is never 0. Without the fraction, a 440 Hz cycle of 109.09
    // samples would be rounded to whole samples.
    if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(f - 1) + a / (a - b));
  }
  // Three crossings bound two periods, the fewest accepted for a median.
  if (crossings.size() < 3) return 0;
  std::vector<double> periods;
  for (size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  return c.rate / periods[periods.size() / 2];
}

std::unique_ptr<kd::SystemAudioCapture> make_pulse_capture() {
  return std::make_unique<kd::SystemAudioCapture>(kd::make_pulse_audio_tap());
}

// Sets enabled, without which the capture would not start.
kd::SystemAudioCaptureConfig capture_config(int mode, const std::string& id) {
  kd::SystemAudioCaptureConfig c;
  c.enabled = true;
  c.mode = mode;
  c.app_bundle_id = id;
  return c;
}

// Each poll takes a new snapshot, so a status held only briefly between two polls can be missed.
bool wait_for_status(const kd::SystemAudioCapture& capture, uint32_t status) {
  return wait_until([&] { return capture.get_info().status == status; }, answer_limit);
}

bool record_capture(kd::SystemAudioCapture& capture, const std::string& wav, double seconds) {
  // Both waits are sized from this rate, so call this only once the capture is capturing. At 48
  // kHz it lets 12000 frames pass, then asks for 96000 for 2 s.
  const uint32_t rate = capture.get_info().sample_rate;
  // A quarter of a second first: a stream that joined the sink just before leaves the others out of the
  // server's mix for a moment (the server renders that stretch again), and that is no part of capture.
  const uint64_t settled = capture.get_info().frames_captured + rate / 4;
  if (!wait_until([&] { return capture.get_info().frames_captured >= settled; }, answer_limit)) return false;
  const uint64_t frames = static_cast<uint64_t>(seconds * rate);
  if (!capture.start_wav_dump(wav, 0)) return false;
  const bool recorded = wait_until([&] { return capture.get_wav_dump_frames() >= frames; }, answer_limit);
  // Stops the dump after a timeout too, and before returning, so the caller does not analyse a
  // file still being written. The dump may hold somewhat more than was asked for.
  capture.stop_wav_dump();
  return recorded;
}

}  // namespace kavo::test
