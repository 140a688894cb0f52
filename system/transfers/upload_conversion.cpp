/*
 * Copies pixels from the caller's layout into the texture's in one pass, texel by texel unless the
 * layouts already match. The size query tells how many source bytes one texture texel takes and
 * which pairings are possible; the copy then picks the loop for the conversion. The copy checks
 * nothing itself, so the pairing and the source size have to be settled before it runs.
 */
#include "system/transfers/upload_conversion.h"

#include <cstring>

namespace kavo::system {
namespace {

void append_opaque_alpha(const uint8_t* source, uint8_t* destination, uint64_t texels) {
  for (uint64_t i = 0; i < texels; ++i, source += 3, destination += 4) {
    destination[0] = source[0];
    destination[1] = source[1];
    destination[2] = source[2];
    destination[3] = 255;
  }
}

void repack_10_10_10_2(const uint8_t* source, uint8_t* destination, uint64_t texels) {
  for (uint64_t i = 0; i < texels; ++i, source += 4, destination += 4) {
    // Words are little-endian in memory on both sides; memcpy keeps unaligned payloads well defined.
    uint32_t word = 0;
    std::memcpy(&word, source, 4);
    // Example: 0xFFC00003 (red 1023, alpha 3) becomes 0xFFF00000, with red moved down to bits
    // 20-29 and alpha up to bits 30-31.
    const uint32_t repacked = ((word >> 2) & 0x3FFu) | (((word >> 12) & 0x3FFu) << 10) |
                              (((word >> 22) & 0x3FFu) << 20) | ((word & 0x3u) << 30);
    std::memcpy(destination, &repacked, 4);
  }
}

// Channels are copied as bytes: a float's value is never loaded, so a signalling NaN stays as it was.
void swap_red_blue(const uint8_t* source, uint8_t* destination, uint64_t texels, size_t channel_bytes) {
  const size_t texel_bytes = channel_bytes * 4;
  for (uint64_t i = 0; i < texels; ++i, source += texel_bytes, destination += texel_bytes) {
    // Destination channels 0, 1, 2, 3 come from source channels 2, 1, 0, 3. In place, this first
    // write would destroy the channel that the third one reads.
    std::memcpy(destination, source + 2 * channel_bytes, channel_bytes);
    std::memcpy(destination + channel_bytes, source + channel_bytes, channel_bytes);
    std::memcpy(destination + 2 * channel_bytes, source, channel_bytes);
    std::memcpy(destination + 3 * channel_bytes, source + 3 * channel_bytes, channel_bytes);
  }
}

}  // namespace

uint32_t upload_source_texel_bytes(upload_conversion conversion, uint32_t texture_bytes) {
  switch (conversion) {
    case upload_conversion::none: return texture_bytes;
    // Only the texel size is compared, and upload_request_bytes turns a 0 into a refusal.
    case upload_conversion::append_opaque_alpha: return texture_bytes == 4 ? 3 : 0;
    case upload_conversion::repack_10_10_10_2: return texture_bytes == 4 ? 4 : 0;
    case upload_conversion::swap_red_blue_float32: return texture_bytes == 16 ? 16 : 0;
    case upload_conversion::swap_red_blue_float16: return texture_bytes == 8 ? 8 : 0;
  }
  // Reached only by a value outside the enumerators, which counts as an impossible pairing.
  return 0;
}

void copy_upload_pixels(upload_conversion conversion, const uint8_t* source, uint8_t* destination,
                        uint64_t texture_bytes) {
  // Counted from the destination's bytes: for append_opaque_alpha 16 bytes are 4 texels, which
  // read 12 source bytes.
  const uint64_t texels = texture_bytes / 4;  // of the 4-byte conversions
  switch (conversion) {
    case upload_conversion::none: std::memcpy(destination, source, texture_bytes); break;
    case upload_conversion::append_opaque_alpha: append_opaque_alpha(source, destination, texels); break;
    case upload_conversion::repack_10_10_10_2: repack_10_10_10_2(source, destination, texels); break;
    // The divisor is the whole texel, four channels of the size passed last: 4 x 4 bytes here, 4 x
    // 2 for float16.
    case upload_conversion::swap_red_blue_float32: swap_red_blue(source, destination, texture_bytes / 16, 4); break;
    case upload_conversion::swap_red_blue_float16: swap_red_blue(source, destination, texture_bytes / 8, 2); break;
  }
}

}  // namespace kavo::system
