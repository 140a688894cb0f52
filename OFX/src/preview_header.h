#pragma once
// The frame header of a published frame: the wire format's default state with the fields the
// publisher knows filled in.
#include <cstdint>

#include "OFX/src/stereo_route.h"
#include "network/wire/image_header.h"

struct preview_fields {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_pixel = 4;
  kavo::network::pixel_format format = kavo::network::pixel_format::BGR8U;  // the payload's and the signal's
  kavo::network::fps fps = kavo::network::fps::fps_none;
  double sequence = 0.0;   // the header's time: the process-wide frame number
  uint64_t time_bits = 0;  // the render time's bit pattern, the pair id of both stereo halves
  PreviewEyeTag route = PreviewEyeTag::mono;
};

kavo::network::image_header finalize_preview_header(const preview_fields& fields);
