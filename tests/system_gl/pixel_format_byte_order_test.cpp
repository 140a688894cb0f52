// The byte order of every 8- and 10-bit format as a shader sees it: known bytes go in through the
// system's own texture upload, a program fetches the texels, and each channel is compared with what
// the format's memory layout says it holds (worked out here from the bytes, not from the GL table), so
// a pair of upload and read-back formats that is wrong but lossless still fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/passes/render_pass.h"
#include "tests/system_gl/gpu_pass_services.h"
#include "tests/system_gl/test_programs_glsl.h"

namespace {
using namespace kavo::system;
namespace test_shaders = kavo::test::shaders;

constexpr int row_texels = 2;  // two texels of different bytes: the first in memory is the first in the row

enum class layout { unorm8, snorm8, uint8, sint8, bgra8, rgb10a2, rg11b10f };

struct format_case {
  const char* name;
  uint32_t format;
  layout kind;
  int channels;  // bytes per texel for the 8-bit layouts; 4 for the packed ones
};

constexpr format_case cases[] = {
    {"R8", texture::R8, layout::unorm8, 1},           {"R8SN", texture::R8SN, layout::snorm8, 1},
    {"R8UI", texture::R8UI, layout::uint8, 1},        {"R8SI", texture::R8SI, layout::sint8, 1},
    {"RG8", texture::RG8, layout::unorm8, 2},         {"RG8SN", texture::RG8SN, layout::snorm8, 2},
    {"RG8UI", texture::RG8UI, layout::uint8, 2},      {"RG8SI", texture::RG8SI, layout::sint8, 2},
    {"RGBA8", texture::RGBA8, layout::unorm8, 4},     {"RGBA8SN", texture::RGBA8SN, layout::snorm8, 4},
    {"RGBA8UI", texture::RGBA8UI, layout::uint8, 4},  {"RGBA8SI", texture::RGBA8SI, layout::sint8, 4},
    {"BGRA8", texture::BGRA8, layout::bgra8, 4},      {"RGB10A2", texture::RGB10A2, layout::rgb10a2, 4},
    {"RG11B10F", texture::RG11B10F, layout::rg11b10f, 4},
};

constexpr const char* fetch_fragment(const char* sampler) {
  return sampler[0] == 'u' ? R"glsl(#version 450 core
layout(binding = 0) uniform usampler2D image;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(texelFetch(image, ivec2(gl_FragCoord.xy), 0)); }
)glsl"
         : sampler[0] == 'i' ? R"glsl(#version 450 core
layout(binding = 0) uniform isampler2D image;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(texelFetch(image, ivec2(gl_FragCoord.xy), 0)); }
)glsl"
                             : R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }
)glsl";
}

const glsl_program_desc* fetch_program(const char* sampler) {
  auto* made = const_cast<glsl_program_desc*>(test_shaders::program(sampler, fetch_fragment(sampler)));
  made->views[0] = {shader_view_kind::texture, shader_stage::fragment, 0};
  made->samplers[0] = {true, 0};
  return made;
}

uint32_t word_of(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// An unsigned float of `mantissa_bits` with a 5-bit exponent of bias 15 (no infinities here).
float small_float(uint32_t bits, int mantissa_bits) {
  const uint32_t exponent = bits >> mantissa_bits;
  const float mantissa = static_cast<float>(bits & ((1u << mantissa_bits) - 1)) / static_cast<float>(1u << mantissa_bits);
  if (exponent == 0) return std::ldexp(mantissa, -14);
  return std::ldexp(1.0f + mantissa, static_cast<int>(exponent) - 15);
}

// The known bytes of one texel: distinct per channel and per texel, never the snorm -1 twin 0x80.
std::vector<uint8_t> texel_bytes(const format_case& c, int texel) {
  std::vector<uint8_t> bytes(4, 0);
  if (c.kind == layout::rg11b10f) {
    const uint32_t red = (14u << 6) | (10u + texel);
    const uint32_t green = (15u << 6) | 20u;
    const uint32_t blue = (16u << 5) | (5u + texel);
    const uint32_t word = red | green << 11 | blue << 22;
    std::memcpy(bytes.data(), &word, 4);
    return bytes;
  }
  const uint8_t base[4] = {0x12, 0x4B, 0x7E, 0xC3};
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(base[i] + 0x05 * texel);
  bytes.resize(static_cast<size_t>(c.channels));
  return bytes;
}

// What each channel holds by the format's memory layout; missing channels read (0, 0, 1).
std::vector<float> expected_channels(const format_case& c, const std::vector<uint8_t>& b) {
  std::vector<float> out = {0.0f, 0.0f, 0.0f, 1.0f};
  switch (c.kind) {
    case layout::unorm8:
      for (int i = 0; i < c.channels; ++i) out[static_cast<size_t>(i)] = b[static_cast<size_t>(i)] / 255.0f;
      break;
    case layout::snorm8:
      for (int i = 0; i < c.channels; ++i) {
        out[static_cast<size_t>(i)] = std::max(static_cast<int8_t>(b[static_cast<size_t>(i)]) / 127.0f, -1.0f);
      }
      break;
    case layout::uint8:
      for (int i = 0; i < c.channels; ++i) out[static_cast<size_t>(i)] = b[static_cast<size_t>(i)];
      break;
    case layout::sint8:
      for (int i = 0; i < c.channels; ++i) out[static_cast<size_t>(i)] = static_cast<int8_t>(b[static_cast<size_t>(i)]);
      break;
    case layout::bgra8:  // memory holds blue, green, red, alpha
      out = {b[2] / 255.0f, b[1] / 255.0f, b[0] / 255.0f, b[3] / 255.0f};
      break;
    case layout::rgb10a2: {  // a little-endian word, red in bits 0-9
      const uint32_t w = word_of(b.data());
      out = {(w & 0x3FFu) / 1023.0f, (w >> 10 & 0x3FFu) / 1023.0f, (w >> 20 & 0x3FFu) / 1023.0f, (w >> 30) / 3.0f};
      break;
    }
    case layout::rg11b10f: {  // red in bits 0-10, green 11-21, blue 22-31
      const uint32_t w = word_of(b.data());
      out = {small_float(w & 0x7FFu, 6), small_float(w >> 11 & 0x7FFu, 6), small_float(w >> 22, 5), 1.0f};
      break;
    }
  }
  return out;
}

const char* sampler_of(layout kind) {
  if (kind == layout::uint8) return "usampler";
  if (kind == layout::sint8) return "isampler";
  return "sampler";
}

TEST(pixel_format_byte_order, a_shader_sees_each_channel_of_every_8_and_10_bit_format_where_its_layout_puts_it) {
  kavo::test::gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> per_texel;
    for (int t = 0; t < row_texels; ++t) {
      per_texel.push_back(texel_bytes(c, t));
      bytes.insert(bytes.end(), per_texel.back().begin(), per_texel.back().end());
    }
    texture_desc desc;
    desc.width = row_texels;
    desc.height = 1;
    desc.pixel_format = c.format;
    desc.min_filter = desc.mag_filter = 0;  // integer formats sample with nearest filtering only
    desc.double_buffered = false;
    desc.data = {bytes.data(), bytes.size()};
    const texture source = gpu.resources->new_texture(desc);
    const texture target = gpu.resources->new_texture(kavo::test::target_desc(row_texels, 1, texture::RGBA32F));
    shader_desc request;
    request.name = sampler_of(c.kind);
    request.sg_desc = fetch_program(sampler_of(c.kind));
    const shader fetch = gpu.shaders->new_shader(request);
    ASSERT_TRUE(source && target && fetch);
    gpu.set_draw([&](uint64_t) {
      render_pass_desc pass;
      pass.destination = target.id;
      pass.shader = fetch.id;
      pass.vertex_descriptor = true;
      pass.textures[0] = {0, source.id};
      pass.name = "fetch";
      render_pass(pass);
    });
    ASSERT_TRUE(run_harness_frame(gpu.harness));
    gpu.set_draw({});
    const std::vector<float> seen = kavo::test::read_rgba(target, row_texels, 1);
    for (int t = 0; t < row_texels; ++t) {
      const std::vector<float> expected = expected_channels(c, per_texel[static_cast<size_t>(t)]);
      for (int channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(seen[static_cast<size_t>(4 * t + channel)], expected[static_cast<size_t>(channel)], 1e-5f)
            << "texel " << t << " channel " << "RGBA"[channel];
      }
    }
    gpu.shaders->release(fetch);
    gpu.resources->release(source);
    gpu.resources->release(target);
  }
}

}  // namespace
