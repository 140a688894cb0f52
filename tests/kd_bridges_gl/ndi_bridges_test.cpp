// The three NDI bridges on a started GPU system, read back and compared with the formulas computed on
// the CPU: 8-bit BGRA, UYVY and P216 of a card of flat patches and ramps, at scale 1 and 0.5, with the
// input in RGB order and blue first (`flip_rgb`).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KavoDisplayCommon/bridges/cpu_color_convert.h"
#include "KavoDisplayCommon/bridges/rgb10_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_p216_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_uyvy_bridge.h"
#include "system/resources/statistics.h"
#include "tests/kd_bridges_gl/bridge_gpu.h"
#include "tests/kd_bridges_gl/bridge_reference.h"

namespace {
using kavo::system::texture;
using kavo::test::bridge_gpu;
using kavo::test::picture;

// One conversion set-up. The same flag picks the channel order of the upload and the flip argument
// of the bridge, so at a given scale both orders must give the same output.
struct variant {
  float scale;
  bool blue_first;
  // std::to_string prints a float with six decimals, so the third variant reads "scale 0.500000,
  // RGB order" in a failure.
  std::string name() const {
    return "scale " + std::to_string(scale) + (blue_first ? ", blue first" : ", RGB order");
  }
};
const variant variants[] = {{1.0f, false}, {1.0f, true}, {0.5f, false}, {0.5f, true}};

// The number is cast without a range check, so a test can also pass -1, for which the checks
// expect the result of 0.
kavo::network::image_header header_with(int color_space) {
  kavo::network::image_header header;
  header.color_space = static_cast<kavo::network::color_space>(color_space);
  return header;
}

// Rounds to the nearest code, halves away from zero: 0.5 gives 127.5 and so 128. Nothing is
// clamped, so v has to lie in 0 to 1 for the result to fit a byte.
int code8(double v) { return static_cast<int>(std::lround(v * 255.0)); }

class ndi_bridges : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no bridge is called when the GPU
  // system did not start.
  void SetUp() override { ASSERT_TRUE(gpu.start()) << "no GL 4.5 context: needs headless EGL (Mesa llvmpipe)"; }

  // The card in each variant's channel order, as the float picture the display processing hands the NDI
  // feed (a half-size sample of it is the exact 2 x 2 mean), converted by `run` in one frame; `check`
  // gets each output.
  template <class Run, class Check>
  void for_each_variant(Run run, Check check, int extra_columns = 0) {
    const picture card = kavo::test::test_card(extra_columns);
    std::vector<texture> inputs, outputs;
    for (const variant& v : variants) inputs.push_back(bridge_gpu::upload(card.rgba32f(v.blue_first), card.width, card.height, texture::RGBA32F));
    // All four conversions run in this one frame, and the read-back waits until it has ended.
    // Outputs are pushed in the order of `variants`, so index i names the input, the output and
    // the set-up that belong together.
    ASSERT_TRUE(gpu.in_frame([&] {
      for (size_t i = 0; i < std::size(variants); ++i) outputs.push_back(run(inputs[i], variants[i]));
    }));
    for (size_t i = 0; i < std::size(variants); ++i) {
      ASSERT_TRUE(outputs[i]) << variants[i].name();
      SCOPED_TRACE(variants[i].name());
      // At scale 0.5 the wanted picture is already halved, so a check indexes it with the output's
      // own coordinates. A failed ASSERT inside `check` leaves only that function: the releases
      // below still run and the next variant is still tested.
      check(outputs[i], variants[i].scale == 1.0f ? card : card.half());
      bridge_gpu::release(outputs[i]);
      bridge_gpu::release(inputs[i]);
    }
  }

  bridge_gpu gpu;
};

TEST_F(ndi_bridges, bgra8_holds_blue_green_red_255_in_either_input_order) {
  kd::Rgb10Bridge bridge;
  for_each_variant([&](texture in, const variant& v) { return bridge.convert(in, {}, v.scale, false, v.blue_first); },
                   [](texture out, const picture& want) {
                     // The format says RGBA, but the channels carry blue first: read as GL_RGBA,
                     // the bytes come out as blue, green, red, 255.
                     ASSERT_EQ(bridge_gpu::desc_of(out).pixel_format, texture::RGBA8);
                     const auto bytes = bridge_gpu::read<uint8_t>(out, GL_RGBA, GL_UNSIGNED_BYTE, 4);
                     ASSERT_EQ(bytes.size(), want.pixels.size() * 4);
                     for (size_t i = 0; i < want.pixels.size(); ++i) {
                       const auto& p = want.pixels[i];
                       // The picture's pixels are in RGB order, so a pure red (1, 0, 0) is
                       // expected as the bytes 0, 0, 255, 255.
                       const int expected[4] = {code8(p[2]), code8(p[1]), code8(p[0]), 255};
                       for (int c = 0; c < 4; ++c) ASSERT_NEAR(bytes[i * 4 + c], expected[c], 1) << "pixel " << i << ", byte " << c;
                     }
                   });
}

TEST_F(ndi_bridges, bgra8_with_flip_y_turns_the_rows) {
  kd::Rgb10Bridge bridge;
  const picture card = kavo::test::test_card();
  const texture in = bridge_gpu::upload(card.rgba8(false), card.width, card.height, texture::RGBA8);
  texture out;
  ASSERT_TRUE(gpu.in_frame([&] { out = bridge.convert(in, {}, 1.0f, true, false); }));
  ASSERT_TRUE(out);
  const auto bytes = bridge_gpu::read<uint8_t>(out, GL_RGBA, GL_UNSIGNED_BYTE, 4);
  for (int y = 0; y < card.height; ++y) {
    for (int x = 0; x < card.width; ++x) {
      // Output row 0 must be the card's last row, so the row index runs backwards while the column
      // stays as it is.
      const auto& p = card.at(x, card.height - 1 - y);
      const size_t i = (static_cast<size_t>(y) * card.width + x) * 4;
      ASSERT_NEAR(bytes[i], code8(p[2]), 1) << x << ", " << y;
      ASSERT_NEAR(bytes[i + 2], code8(p[0]), 1) << x << ", " << y;
    }
  }
  bridge_gpu::release(out);
  bridge_gpu::release(in);
}

// Each output texel against the scaled picture's pixels 2x and 2x + 1 of its row.
void check_uyvy(texture out, const picture& want, int matrix) {
  const auto desc = bridge_gpu::desc_of(out);
  // The integer division drops the last pixel of an odd width: 33 pixels give 16 texels.
  ASSERT_EQ(desc.width, want.width / 2);
  ASSERT_EQ(desc.height, want.height);
  const auto bytes = bridge_gpu::read<uint8_t>(out, GL_RGBA, GL_UNSIGNED_BYTE, 4);
  for (int y = 0; y < desc.height; ++y) {
    for (int x = 0; x < desc.width; ++x) {
      const auto a = kavo::test::rgb_to_ycbcr(want.at(2 * x, y), matrix);
      const auto b = kavo::test::rgb_to_ycbcr(want.at(2 * x + 1, y), matrix);
      // The bytes are Cb, first luma, Cr, second luma, with the chroma averaged over the pair.
      // Luma spans 16 to 235 and chroma is centred on 128: a white pair has luma 1 and chroma 0,
      // which gives 128, 235, 128, 235.
      const double expected[4] = {128 + 224 * (a[1] + b[1]) / 2, 16 + 219 * a[0], 128 + 224 * (a[2] + b[2]) / 2,
                                  16 + 219 * b[0]};
      const size_t i = (static_cast<size_t>(y) * desc.width + x) * 4;
      // The expected values are left unrounded, so the tolerance of one code has to cover the
      // output's rounding to whole bytes as well as shader precision.
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(bytes[i + c], expected[c], 1.0) << "texel " << x << ", " << y << ", byte " << c;
    }
  }
  // Texel 0 covers pixels 0 and 1 of the first row, in the black patch. Texel 2 starts at byte 8
  // and covers pixels 4 and 5, in the white one.
  if (desc.width == 16) {  // scale 1: the black and white patches exactly
    EXPECT_EQ(std::vector<int>(bytes.begin() + 8, bytes.begin() + 12), (std::vector<int>{128, 235, 128, 235}));
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 4), (std::vector<int>{128, 16, 128, 16}));
  }
}

TEST_F(ndi_bridges, uyvy_holds_averaged_chroma_and_both_lumas_of_each_pixel_pair) {
  kd::RgbToUYVYBridge bridge;
  // Space -1 is compared with matrix 0, so a negative colour space must convert just as 0 does.
  for (const int space : {-1, 0, 1, 2}) {
    SCOPED_TRACE("colour space " + std::to_string(space));
    for_each_variant(
        [&](texture in, const variant& v) { return bridge.convert(in, header_with(space), v.scale, false, v.blue_first); },
        [&](texture out, const picture& want) { check_uyvy(out, want, space < 0 ? 0 : space); });
  }
}

// 33 pixels wide: 16 texels at scale 1 (pixel 32 dropped), 8 at scale 0.5 (16.5 scaled pixels).
TEST_F(ndi_bridges, uyvy_of_an_odd_width_drops_the_last_pixel) {
  kd::RgbToUYVYBridge bridge;
  for_each_variant(
      [&](texture in, const variant& v) { return bridge.convert(in, header_with(1), v.scale, false, v.blue_first); },
      [&](texture out, const picture& want) { check_uyvy(out, want, 1); }, 1);
}

TEST_F(ndi_bridges, p216_holds_the_y_plane_above_interleaved_chroma) {
  kd::RgbToP216Bridge bridge;
  for (const int space : {-1, 0, 1, 2}) {
    SCOPED_TRACE("colour space " + std::to_string(space));
    const int matrix = space < 0 ? 0 : space;
    for_each_variant(
        [&](texture in, const variant& v) { return bridge.convert(in, header_with(space), v.scale, false, v.blue_first); },
        [&](texture out, const picture& want) {
          const auto desc = bridge_gpu::desc_of(out);
          ASSERT_EQ(desc.pixel_format, texture::R16);
          ASSERT_EQ(desc.width, want.width);
          // The texture is twice as tall as the picture: the upper half of its rows holds luma and
          // the lower half holds one chroma sample per pixel.
          ASSERT_EQ(desc.height, 2 * want.height);
          const auto samples = bridge_gpu::read<uint16_t>(out, GL_RED, GL_UNSIGNED_SHORT, 1);
          // The number of luma samples, and so the index of the first chroma sample.
          const size_t plane = static_cast<size_t>(want.width) * want.height;
          for (int y = 0; y < want.height; ++y) {
            for (int x = 0; x < want.width; ++x) {
              const auto ycc = kavo::test::rgb_to_ycbcr(want.at(x, y), matrix);
              const size_t i = static_cast<size_t>(y) * want.width + x;
              // These are the 8-bit offsets and spans times 256: 16 becomes 4096 and 219 becomes
              // 56064, so white is 4096 + 56064 = 60160.
              ASSERT_NEAR(samples[i], 4096 + 56064 * ycc[0], 2.0) << "Y " << x << ", " << y;
              // No averaging here, unlike UYVY: an even column holds its own pixel's Cb and an odd
              // column its own pixel's Cr, so the two samples of a pair come from different
              // pixels.
              const double chroma = x % 2 == 0 ? ycc[1] : ycc[2];
              ASSERT_NEAR(samples[plane + i], 32768 + 57344 * chroma, 2.0) << (x % 2 == 0 ? "Cb " : "Cr ") << x << ", " << y;
            }
          }
          if (want.width == 32) {  // scale 1: black, white and grey exactly; row 0 is the Y plane
            EXPECT_EQ(samples[0], 4096);
            EXPECT_EQ(samples[4], 60160);
            // Each two neighbouring columns take one Cb and one Cr sample from a patch without
            // colour, where both must sit at the centre code.
            for (const size_t column : {0u, 1u, 4u, 5u, 8u, 9u}) EXPECT_EQ(samples[plane + column], 32768) << column;
          }
        });
  }
}

TEST_F(ndi_bridges, output_sizes_of_a_1080p_picture_at_half_scale) {
  // Only sizes and formats are checked, so a flat picture is enough.
  std::vector<uint8_t> pixels(1920 * 1080 * 4, 100);
  const texture in = bridge_gpu::upload(pixels, 1920, 1080, texture::RGBA8);
  kd::Rgb10Bridge bgra;
  kd::RgbToP216Bridge p216;
  kd::RgbToUYVYBridge uyvy;
  texture outputs[3];
  ASSERT_TRUE(gpu.in_frame([&] {
    outputs[0] = bgra.convert(in, {}, 0.5f, false, false);
    outputs[1] = p216.convert(in, {}, 0.5f, false, false);
    outputs[2] = uyvy.convert(in, {}, 0.5f, false, false);
  }));
  // Half of 1920 x 1080 is 960 x 540. P216 doubles that height to 1080 for its chroma rows, and
  // UYVY halves the width to 480 because one texel holds two pixels.
  const int sizes[3][2] = {{960, 540}, {960, 1080}, {480, 540}};
  const uint32_t formats[3] = {texture::RGBA8, texture::R16, texture::RGBA8};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(outputs[i]) << i;
    const auto desc = bridge_gpu::desc_of(outputs[i]);
    EXPECT_EQ(desc.width, sizes[i][0]) << i;
    EXPECT_EQ(desc.height, sizes[i][1]) << i;
    EXPECT_EQ(desc.pixel_format, formats[i]) << i;
    EXPECT_TRUE(desc.render_target) << i;
    bridge_gpu::release(outputs[i]);
  }
  bridge_gpu::release(in);
}

TEST_F(ndi_bridges, a_dead_input_gives_no_output) {
  const picture card = kavo::test::test_card();
  // The handle is kept after its texture is released, which gives a dead input that differs from
  // the empty handle tried beside it.
  const texture released = bridge_gpu::upload(card.rgba8(false), card.width, card.height, texture::RGBA8);
  bridge_gpu::release(released);
  kd::Rgb10Bridge bgra;
  kd::RgbToP216Bridge p216;
  kd::RgbToUYVYBridge uyvy;
  ASSERT_TRUE(gpu.in_frame([&] {
    for (const texture dead : {texture{}, released}) {
      EXPECT_FALSE(bgra.convert(dead, {}, 1.0f, false, false));
      EXPECT_FALSE(p216.convert(dead, {}, 1.0f, false, false));
      EXPECT_FALSE(uyvy.convert(dead, {}, 1.0f, false, false));
    }
  }));
  // Two dead handles through three bridges make six calls and six messages.
  EXPECT_EQ(gpu.log.count("dead input texture"), 6u) << gpu.log.text();
}

TEST_F(ndi_bridges, the_steady_state_takes_outputs_from_the_pool_and_builds_each_shader_once) {
  const picture card = kavo::test::test_card();
  const texture in = bridge_gpu::upload(card.rgba8(false), card.width, card.height, texture::RGBA8);
  kd::Rgb10Bridge bgra;
  kd::RgbToP216Bridge p216;
  kd::RgbToUYVYBridge uyvy;
  kavo::system::shader first_shaders[3];
  int made = 0;
  for (int round = 0; round < 4; ++round) {
    // Round 0 may make what it needs. The callback goes in after it, so an event from any later
    // round counts against the pool.
    if (round == 1) kavo::system::statistics::set_callback([&](const kavo::system::stats_event&) { ++made; });
    ASSERT_TRUE(gpu.in_frame([&] {
      // Released as the NDI feed releases them: back into the pool three frames later.
      for (const texture out : {bgra.convert(in, {}, 1.0f, false, false), p216.convert(in, {}, 1.0f, false, false),
                                uyvy.convert(in, {}, 1.0f, false, false)}) {
        kavo::system::resource_system::ptr->enqueue_release(out);
      }
    }));
    // Four frames are enough for the outputs enqueued above to return to the pool, which takes
    // three, before the next round asks for its own.
    ASSERT_TRUE(kavo::system::run_harness_frames(gpu.gpu.harness, 4));
    if (round == 0) {
      first_shaders[0] = bgra.shader;
      first_shaders[1] = p216.shader;
      first_shaders[2] = uyvy.shader;
    }
  }
  // The callback holds a reference to the local `made`, so it has to go before this function
  // returns.
  kavo::system::statistics::set_callback({});
  EXPECT_EQ(made, 0) << "textures made after the first round";
  // Two empty handles could also compare equal, so the first operand demands that a shader was
  // made at all.
  EXPECT_TRUE(first_shaders[0] && first_shaders[0] == bgra.shader);
  EXPECT_TRUE(first_shaders[1] && first_shaders[1] == p216.shader);
  EXPECT_TRUE(first_shaders[2] && first_shaders[2] == uyvy.shader);
  bridge_gpu::release(in);
}

// One packed 10-bit picture through the CPU routine and through the GPU bridge (uploaded as it
// arrives, blue in the first channel) gives the same P216 within two codes. The picture is flat over
// each pixel pair, where the CPU's pair average and the GPU's own-pixel chroma agree. BT.601 is left
// out: the CPU table carries its three-decimal broadcast coefficients (0.169, 0.331, 0.419, 0.081),
// which differ from the exact matrix by up to 18 codes.
TEST_F(ndi_bridges, cpu_and_gpu_p216_of_one_10_bit_picture_agree) {
  constexpr int width = 24, height = 6;
  std::vector<uint32_t> words(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The width is even, so both pixels of a pair share one number: indexes 24 and 25, the start
      // of row 1, both give 12.
      const uint32_t pair = static_cast<uint32_t>(y * width + x) / 2;
      // The remainder keeps each channel within ten bits. Pair 12 gives r = 1167 % 1024 = 143, g =
      // 3032 % 1024 = 984 and b = 1416 % 1024 = 392.
      const uint32_t r = (pair * 97 + 3) % 1024, g = (pair * 211 + 500) % 1024, b = (pair * 43 + 900) % 1024;
      // Blue sits in the lowest ten bits, which RGB10A2 reads as its first channel; that is why
      // the bridge is called with its last argument true.
      words[static_cast<size_t>(y) * width + x] = (3u << 30) | (r << 20) | (g << 10) | b;
    }
  }
  const texture in = bridge_gpu::upload(words, width, height, texture::RGB10A2);
  kd::RgbToP216Bridge bridge;
  for (const int space : {1, 2}) {
    texture out;
    ASSERT_TRUE(gpu.in_frame([&] { out = bridge.convert(in, header_with(space), 1.0f, false, true); }));
    ASSERT_TRUE(out);
    const auto gpu_samples = bridge_gpu::read<uint16_t>(out, GL_RED, GL_UNSIGNED_SHORT, 1);
    // Room for two samples per pixel: the luma plane, then a chroma plane of the same size.
    std::vector<uint16_t> cpu_samples(width * height * 2);
    kd::rgb10_to_p216(words.data(), cpu_samples.data(), width, height, space);
    ASSERT_EQ(gpu_samples.size(), cpu_samples.size());
    for (size_t i = 0; i < cpu_samples.size(); ++i) {
      ASSERT_NEAR(gpu_samples[i], cpu_samples[i], 2) << "colour space " << space << ", sample " << i;
    }
    bridge_gpu::release(out);
  }
  bridge_gpu::release(in);
}

}  // namespace
