#pragma once
// What the backend probe sends through the NDI calls, shared by the probe and the test that checks
// what the backend received. Every value differs from its neighbours and from a zeroed field, so a
// field read from the wrong place shows.
#include <cstdint>

#include "platform/ndi/ndi_lib.h"

namespace kavo_ndi_probe {

inline constexpr const char* source_name = "Probe Source";
inline constexpr const char* source_groups = "probe,studio";

// UYVY, 4 x 2 pixels: rows of 8 bytes in a stride of 12, so the padding is part of what is sent.
inline constexpr int video_xres = 4;
inline constexpr int video_yres = 2;
inline constexpr int video_stride = 12;
inline constexpr int video_bytes = video_stride * video_yres;
inline constexpr int video_rate_N = 30000;
inline constexpr int video_rate_D = 1001;
inline constexpr float video_aspect = 1.5f;
inline constexpr std::int64_t video_timecode = 1234567890123;
inline constexpr std::int64_t video_timestamp = 77;
inline constexpr const char* video_metadata =
    "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_709\" primaries=\"bt_709\" /> ";
inline constexpr std::uint8_t video_byte(int i) { return static_cast<std::uint8_t>(i * 7 + 3); }

inline constexpr int pcm16_rate = 48000;
inline constexpr int pcm16_channels = 2;
inline constexpr int pcm16_frames = 3;
inline constexpr int pcm16_reference_level = 20;
inline constexpr std::int16_t pcm16_samples[pcm16_channels * pcm16_frames] = {1, -2, 300, -400, 32767, -32768};

inline constexpr int float32_rate = 44100;
inline constexpr int float32_channels = 1;
inline constexpr int float32_frames = 4;
inline constexpr std::int64_t float32_timecode = 42;
inline constexpr float float32_samples[float32_channels * float32_frames] = {0.5f, -0.25f, 1.0f, -1.0f};

}  // namespace kavo_ndi_probe
