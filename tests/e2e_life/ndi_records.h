#pragma once
// The test NDI runtime's records (tests/platform_ndi/stand_in_runtime), read back from the file the
// display program's runtime wrote, with the runtime's clock and first-bytes options on
// (KAVO_NDI_STAND_IN_CLOCK=1, KAVO_NDI_STAND_IN_VIDEO_BYTES).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavo::e2e {

// The environment that switches the runtime's clock on and keeps `video_bytes` of each frame.
std::vector<std::pair<std::string, std::string>> ndi_record_options(long video_bytes);

struct ndi_video_record {
  int xres = 0;
  int yres = 0;
  std::string fourcc;
  int line_stride = 0;
  std::vector<uint8_t> first_bytes;
  int64_t at_ns = 0;  // the system clock at the send, nanoseconds since the epoch
};

struct ndi_audio_record {
  int sample_rate = 0;
  int channels = 0;
  int samples = 0;            // per channel
  std::vector<float> values;  // interleaved
  int64_t at_ns = 0;
};

struct ndi_records {
  std::vector<ndi_video_record> video;
  std::vector<ndi_audio_record> audio;  // the float sends
  size_t pcm16_sends = 0;
  size_t lines = 0;
};

// Whole lines only: a line still being written at the end of the file is left for the next read.
ndi_records read_ndi_records(const std::string& path);

}  // namespace kavo::e2e
