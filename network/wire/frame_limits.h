#pragma once
// What a received frame header must hold before any buffer is asked for or any byte of its payload is
// read. Every receiving end of the frame link applies the same bounds, so a sender cannot make one end
// allocate what another would refuse.
#include <algorithm>
#include <cstdint>

#include "network/wire/audio_header.h"
#include "network/wire/image_header.h"

namespace kavo::network {

inline constexpr uint32_t max_frame_dimension = 32768;
inline constexpr uint64_t max_payload_bytes = 1'073'741'824;
// The largest single part of a frame message (header, payload or audio) that fits the limits: a
// subscriber lets its socket drop anything larger before it is queued.
inline constexpr uint64_t max_frame_part_bytes =
    std::max({uint64_t{image_header_bytes}, max_payload_bytes, max_audio_bytes});

// Width and height 1 to max_frame_dimension, a known pixel format, a payload of 1 to max_payload_bytes
// bytes and at most max_audio_bytes of audio.
inline bool frame_fits(const image_header& h) {
  const auto format = static_cast<int32_t>(h.pixel_format);
  if (h.width < 1 || h.width > max_frame_dimension || h.height < 1 || h.height > max_frame_dimension) return false;
  if (format < 1 || format > 20) return false;
  const uint64_t payload = h.payload_size();
  return payload >= 1 && payload <= max_payload_bytes && h.audio.size <= max_audio_bytes;
}

}  // namespace kavo::network
