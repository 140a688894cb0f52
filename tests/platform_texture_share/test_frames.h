#pragma once
// The frames the texture-sharing tests publish, made the same way by the publisher program and by the
// tests that check what arrived: frame k carries k in its first texel, so a receiver's texture says
// which frame it holds, and every other byte depends on k and its position, so a mix of two frames or a
// shifted row shows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/gpu/resource_id.h"
#include "system/surfaces/pixel_format_bytes.h"

namespace kavo::test::texture_share {

// Floats a float texture holds exactly, so equality is the test.
inline float frame_float(uint32_t frame, uint64_t channel) {
  return static_cast<float>((frame * 7919u + channel * 31u) % 65536u) / 256.0f;
}

inline uint32_t frame_word(uint32_t frame, uint64_t word) {
  return static_cast<uint32_t>(word * 2654435761u) ^ (frame * 40503u + 0x9E3779B9u);
}

// Rows of width x bytes per pixel, top row first; empty for a format these tests do not publish.
inline std::vector<uint8_t> frame_bytes(uint32_t frame, int width, int height, uint32_t format) {
  const int32_t pixel_bytes = kavo::system::texture_pixelformat_bytesize(format);
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * pixel_bytes);
  if (format == kavo::system::texture::RGBA32F) {
    const size_t channels = bytes.size() / 4;
    for (size_t c = 0; c < channels; ++c) {
      const float value = c == 0 ? static_cast<float>(frame) : frame_float(frame, c);
      std::memcpy(bytes.data() + c * 4, &value, 4);
    }
  } else if (pixel_bytes == 4) {
    const size_t words = bytes.size() / 4;
    for (size_t w = 0; w < words; ++w) {
      const uint32_t value = w == 0 ? frame : frame_word(frame, w);
      std::memcpy(bytes.data() + w * 4, &value, 4);
    }
  } else {
    bytes.clear();
  }
  return bytes;
}

// Which frame a texture's bytes (as the receiver lays them out: float red and blue exchanged) hold.
inline uint32_t frame_in_texture(const std::vector<uint8_t>& texture_bytes, uint32_t format) {
  if (format == kavo::system::texture::RGBA32F) {
    float value = 0;
    if (texture_bytes.size() >= 12) std::memcpy(&value, texture_bytes.data() + 8, 4);
    return static_cast<uint32_t>(value);
  }
  uint32_t value = 0;
  if (texture_bytes.size() >= 4) std::memcpy(&value, texture_bytes.data(), 4);
  return value;
}

// A frame's bytes with red and blue exchanged in every 16-byte texel: what a float frame's texture holds.
inline std::vector<uint8_t> swapped_float_texels(std::vector<uint8_t> bytes) {
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    uint8_t red[4];
    std::memcpy(red, bytes.data() + at, 4);
    std::memmove(bytes.data() + at, bytes.data() + at + 8, 4);
    std::memcpy(bytes.data() + at + 8, red, 4);
  }
  return bytes;
}

// A frame of one colour (0xRRGGBB), laid out as a publisher of that format lays its pixels: BGRA8
// bytes B, G, R, A; RGB10A2 words with blue in bits 0-9, as our plug-in packs them; RGBA32F floats
// R, G, B, A. Shown right, every format gives the same picture.
inline std::vector<uint8_t> filled_frame_bytes(uint32_t rgb, int width, int height, uint32_t format) {
  const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  std::vector<uint8_t> texel;
  if (format == kavo::system::texture::BGRA8) {
    texel = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 0xFF};
  } else if (format == kavo::system::texture::RGB10A2) {
    const auto ten = [](uint32_t c) { return (c * 1023 + 127) / 255; };
    const uint32_t word = 3u << 30 | ten(r) << 20 | ten(g) << 10 | ten(b);
    texel.resize(4);
    std::memcpy(texel.data(), &word, 4);
  } else if (format == kavo::system::texture::RGBA32F) {
    const float channels[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    texel.resize(16);
    std::memcpy(texel.data(), channels, 16);
  } else {
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * texel.size());
  for (size_t at = 0; at < bytes.size(); at += texel.size()) std::memcpy(bytes.data() + at, texel.data(), texel.size());
  return bytes;
}

}  // namespace kavo::test::texture_share
