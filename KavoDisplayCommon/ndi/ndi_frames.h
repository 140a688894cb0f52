#pragma once
// What travels through the NDI output: a video frame read back into CPU memory, and a block of 16-bit
// audio handed in whole.
#include <cstdint>
#include <vector>

#include "KavoDisplayCommon/ndi/pooled_range.h"
#include "platform/ndi/ndi_lib.h"

namespace kd {

// One queued video frame. The producer fills the description and points p_data into `buffer`; the
// output owns the buffer from `push` on and gives it back after sending or when it drops the frame.
struct ndi_out_data {
  NDIlib_video_frame_v2_t frame{};
  pooled_range buffer;
  int64_t enqueue_ns = 0;  // steady clock, set by push: the video delay counts from here
};

// One block for direct sending (push_audio): the description and the samples p_data points into, set
// as the block is sent so that moving the block never leaves p_data behind.
struct ndi_audio_data {
  NDIlib_audio_frame_interleaved_16s_t frame{};
  std::vector<int16_t> samples;
};

// The sample format of NDI audio: a settings value of 1 is 16-bit PCM, any other 32-bit float.
enum class NdiAudioSampleFormat : int32_t {
  float32 = 0,
  pcm16 = 1,
};

}  // namespace kd
