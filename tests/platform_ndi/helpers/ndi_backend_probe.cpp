// Makes every NDI call once in a fresh process, so the backend is chosen from the environment the test
// gives it, and writes what it did and what the layer reported, one "probe: " line each:
//   status, the symbols the program exports, destroy before any initialize, initialize, a sender, a
//   video frame and a block of each audio format (probe_fixture.h), destroy of the sender, two destroys.
// Built with its symbols exported, as a program linked with -rdynamic would be, so that the check of
// the layer's symbols sees what a runtime loaded into such a program would.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_recorder.h"
#include "platform/ndi/ndi_status.h"
#include "tests/platform_ndi/helpers/probe_fixture.h"

namespace {

void say(const std::string& line) {
  std::fputs(("probe: " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string pointer_text(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

void send_fixture(NDIlib_send_instance_t sender) {
  namespace fx = kavo_ndi_probe;
  std::vector<std::uint8_t> pixels(fx::video_bytes);
  for (int i = 0; i < fx::video_bytes; ++i) pixels[static_cast<std::size_t>(i)] = fx::video_byte(i);
  NDIlib_video_frame_v2_t frame;
  frame.xres = fx::video_xres;
  frame.yres = fx::video_yres;
  frame.FourCC = NDIlib_FourCC_type_UYVY;
  frame.frame_rate_N = fx::video_rate_N;
  frame.frame_rate_D = fx::video_rate_D;
  frame.picture_aspect_ratio = fx::video_aspect;
  frame.frame_format_type = NDIlib_frame_format_type_progressive;
  frame.timecode = fx::video_timecode;
  frame.p_data = pixels.data();
  frame.line_stride_in_bytes = fx::video_stride;
  frame.p_metadata = fx::video_metadata;
  frame.timestamp = fx::video_timestamp;
  say("video p_data=" + pointer_text(pixels.data()));
  NDIlib_send_send_video_v2(sender, &frame);

  std::vector<std::int16_t> pcm16(std::begin(fx::pcm16_samples), std::end(fx::pcm16_samples));
  NDIlib_audio_frame_interleaved_16s_t block16;
  block16.sample_rate = fx::pcm16_rate;
  block16.no_channels = fx::pcm16_channels;
  block16.no_samples = fx::pcm16_frames;
  block16.timecode = NDIlib_send_timecode_synthesize;
  block16.reference_level = fx::pcm16_reference_level;
  block16.p_data = pcm16.data();
  say("pcm16 p_data=" + pointer_text(pcm16.data()));
  NDIlib_util_send_send_audio_interleaved_16s(sender, &block16);

  std::vector<float> float32(std::begin(fx::float32_samples), std::end(fx::float32_samples));
  NDIlib_audio_frame_interleaved_32f_t block32;
  block32.sample_rate = fx::float32_rate;
  block32.no_channels = fx::float32_channels;
  block32.no_samples = fx::float32_frames;
  block32.timecode = fx::float32_timecode;
  block32.p_data = float32.data();
  say("float32 p_data=" + pointer_text(float32.data()));
  NDIlib_util_send_send_audio_interleaved_32f(sender, &block32);
}

void say_recorder_counts() {
  const kavo::platform::ndi::recorder::counters counts = kavo::platform::ndi::recorder::counts();
  say("recorder video_sends=" + std::to_string(counts.video_sends) +
      " pcm16_sends=" + std::to_string(counts.pcm16_sends) + " float32_sends=" + std::to_string(counts.float32_sends) +
      " senders_created=" + std::to_string(counts.senders_created) + " senders_destroyed=" +
      std::to_string(counts.senders_destroyed) + " refused_calls=" + std::to_string(counts.refused_calls));
}

}  // namespace

int main() {
  namespace ndi = kavo::platform::ndi;
  const ndi::status status = ndi::current_status();
  const ndi::status_line line = ndi::status_log_line(status);
  say(std::string("backend=") + ndi::backend_name(status.backend));
  say("library=" + status.library_path);
  say("reason=" + status.reason);
  say(std::string("log_level=") + (line.level == spdlog::level::warn   ? "warning"
                                   : line.level == spdlog::level::info ? "info"
                                                                       : "other"));
  say("log_text=" + line.text);
  say(std::string("layer_symbols_exported=") + (dlsym(RTLD_DEFAULT, "NDIlib_send_create") != nullptr ? "1" : "0"));

  NDIlib_destroy();  // nothing outstanding: must reach no backend
  say(std::string("initialize=") + (NDIlib_initialize() ? "1" : "0"));
  NDIlib_send_create_t settings;
  settings.p_ndi_name = kavo_ndi_probe::source_name;
  settings.p_groups = kavo_ndi_probe::source_groups;
  settings.clock_video = true;
  settings.clock_audio = false;
  NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
  say("sender=" + (sender == nullptr ? std::string("null") : pointer_text(sender)));
  if (sender != nullptr) {
    send_fixture(sender);
    NDIlib_send_destroy(sender);
  }
  NDIlib_destroy();
  NDIlib_destroy();
  say("outstanding=" + std::to_string(ndi::outstanding_initializations()));
  if (status.backend == ndi::backend::recorder) say_recorder_counts();
  return 0;
}
