#pragma once
// Pixel layouts that an upload converts while it copies the caller's pixels into the uploader's
// staging buffer, so a payload whose bytes do not match a texture format reaches the GPU in one copy
// instead of a copy and a second pass over the frame.
#include <cstdint>

namespace kavo::system {

enum class upload_conversion : uint8_t {
  none = 0,
  // Source texels of 3 bytes, each followed by a fourth byte of 255 (an opaque alpha) in the texture.
  append_opaque_alpha = 1,
  // Source words with red in bits 22-31, green 12-21, blue 2-11 and alpha in 0-1, repacked into the
  // texture's RGB10A2 word with the three fields in reverse order: the source's blue in bits 0-9,
  // green 10-19, red 20-29, alpha 30-31.
  repack_10_10_10_2 = 2,
  // Float texels of four channels (RGBA32F: 16 bytes, RGBA16F: 8 bytes) with the first and third
  // channels exchanged, so red-first pixels land blue first, as every frame reaches the image pass.
  swap_red_blue_float32 = 3,
  swap_red_blue_float16 = 4,
};

// Bytes of one source texel for a texture texel of `texture_bytes`; 0 when the conversion does not
// produce texels of that size (the 8-bit and 10-bit conversions write 4-byte texels, the float swaps
// 16- and 8-byte texels).
uint32_t upload_source_texel_bytes(upload_conversion conversion, uint32_t texture_bytes);

// Writes `texture_bytes` bytes of texels into `destination` from the source texels they come from
// (a plain copy without a conversion). The regions must not overlap.
void copy_upload_pixels(upload_conversion conversion, const uint8_t* source, uint8_t* destination,
                        uint64_t texture_bytes);

}  // namespace kavo::system
