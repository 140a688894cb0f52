// Plays a sine into the sound server as an application of the given name and binary would, so the
// audio tests can tell one application's stream from another's.
//
//   kavo_test_tone_player --name kavo-tone-a --binary kavo-tone-a --frequency 440 --amplitude 0.5
//                         [--seconds 3] [--rate 48000]
//
// Samples are 32-bit float, two equal channels. With --seconds 0 (the default) it plays until ended.
// "playing" on standard output says the stream is connected.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct tone_options {
  std::string name = "kavo-tone";
  std::string binary;
  double frequency = 1000.0;
  double amplitude = 0.5;
  double seconds = 0.0;
  int rate = 48000;
};

bool parse(int argc, char** argv, tone_options& out) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--name") out.name = value;
    else if (key == "--binary") out.binary = value;
    else if (key == "--frequency") out.frequency = std::atof(value);
    else if (key == "--amplitude") out.amplitude = std::atof(value);
    else if (key == "--seconds") out.seconds = std::atof(value);
    else if (key == "--rate") out.rate = std::atoi(value);
    else return false;
  }
  return argc % 2 == 1 && out.rate > 0;
}

}  // namespace

int main(int argc, char** argv) {
  tone_options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s --name N --binary B --frequency F --amplitude A [--seconds S] [--rate R]\n",
                 argv[0]);
    return 2;
  }
  // libpulse takes the client's properties from PULSE_PROP before filling in its own.
  if (!options.binary.empty()) setenv("PULSE_PROP", ("application.process.binary=" + options.binary).c_str(), 1);

  const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(options.rate), 2};
  // A short buffer, as a player of live sound has: with the default two seconds the server renders far
  // ahead, and a stream that joins later makes it render again without this tone for about as long as
  // the buffer holds.
  pa_buffer_attr buffering;
  buffering.maxlength = static_cast<uint32_t>(-1);
  buffering.tlength = static_cast<uint32_t>(pa_usec_to_bytes(40 * PA_USEC_PER_MSEC, &sample_format));
  buffering.prebuf = static_cast<uint32_t>(-1);
  buffering.minreq = static_cast<uint32_t>(-1);
  buffering.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, options.name.c_str(), PA_STREAM_PLAYBACK, nullptr, "tone", &sample_format,
                                    nullptr, &buffering, &error);
  if (stream == nullptr) {
    std::fprintf(stderr, "tone player: %s\n", pa_strerror(error));
    return 1;
  }
  std::printf("playing\n");
  std::fflush(stdout);

  constexpr size_t block = 480;
  std::vector<float> samples(block * 2);
  const double step = 2.0 * M_PI * options.frequency / options.rate;
  const uint64_t total = options.seconds > 0 ? static_cast<uint64_t>(options.seconds * options.rate) : UINT64_MAX;
  for (uint64_t frame = 0; frame < total;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block, total - frame));
    for (size_t i = 0; i < n; ++i) {
      const float v = static_cast<float>(options.amplitude * std::sin(step * static_cast<double>(frame + i)));
      samples[2 * i] = v;
      samples[2 * i + 1] = v;
    }
    if (pa_simple_write(stream, samples.data(), n * 2 * sizeof(float), &error) < 0) {
      std::fprintf(stderr, "tone player: %s\n", pa_strerror(error));
      pa_simple_free(stream);
      return 1;
    }
    frame += n;
  }
  pa_simple_drain(stream, &error);
  pa_simple_free(stream);
  return 0;
}
