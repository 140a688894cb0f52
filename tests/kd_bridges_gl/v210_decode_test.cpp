// The V210 decode on a started GPU system: rows packed on the CPU (padding words at full scale, so any
// read past a row's last pixel shows), decoded, and compared with the decode of the same codes through
// the published inverse matrices. Output channels are blue, green, red.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "KavoDisplayCommon/bridges/yuv210_to_yuv_bridge.h"
#include "tests/kd_bridges_gl/bridge_gpu.h"
#include "tests/kd_bridges_gl/bridge_reference.h"
#include "tests/support/v210_pack.h"

namespace {
using kavo::network::pixel_format;
using kavo::system::texture;
using kavo::test::bridge_gpu;

struct v210_frame : kavo::test::v210_codes {
  std::vector<uint32_t> words;
};

v210_frame make_frame(int width, int height) {
  v210_frame f;
  f.width = width;
  f.height = height;
  uint32_t seed = static_cast<uint32_t>(width * 7919 + height);
  const auto next = [&seed](int low, int high) {
    seed = seed * 1664525u + 1013904223u;
    return low + static_cast<int>((seed >> 8) % static_cast<uint32_t>(high - low + 1));
  };
  for (int i = 0; i < width * height; ++i) f.luma.push_back(next(64, 940));
  for (int i = 0; i < f.pairs() * height; ++i) {
    f.chroma.push_back(next(300, 720));
    f.chroma.push_back(next(300, 720));
  }
  // Whatever lies past the last pixel is 1023.
  f.words = kavo::test::pack_v210(f, 1023);
  return f;
}

// Pixel x of row y: its own Y; an even pixel its pair's chroma, an odd one the mean of its pair's and
// the next pixel's pair's, where the last pixel of a row is its own next pixel.
kavo::test::rgb expected_rgb(const v210_frame& f, int x, int y, int matrix) {
  double cb = f.cb(x / 2, y), cr = f.cr(x / 2, y);
  if (x % 2 == 1) {
    const int next = std::min(x + 1, f.width - 1) / 2;
    cb = 0.5 * (cb + f.cb(next, y));
    cr = 0.5 * (cr + f.cr(next, y));
  }
  const kavo::test::rgb ycc{(f.y_code(x, y) - 64) / 876.0, (cb - 512) / 896.0, (cr - 512) / 896.0};
  kavo::test::rgb out = kavo::test::ycbcr_to_rgb(ycc, matrix);
  for (double& c : out) c = std::clamp(c, 0.0, 1.0);
  return out;
}

kavo::network::image_header v210_header(const v210_frame& f, int color_space) {
  kavo::network::image_header header;
  header.width = static_cast<uint32_t>(f.width);
  header.height = static_cast<uint32_t>(f.height);
  header.pixel_format = pixel_format::V210;
  header.signal_format = pixel_format::V210;
  header.color_space = static_cast<kavo::network::color_space>(color_space);
  return header;
}

double pixel_error(const std::vector<float>& out, size_t texel, const kavo::test::rgb& want) {
  return std::max({std::abs(out[texel * 4] - want[2]), std::abs(out[texel * 4 + 1] - want[1]),
                   std::abs(out[texel * 4 + 2] - want[0]), std::abs(out[texel * 4 + 3] - 1.0)});
}

class v210_decode : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gpu.start()) << "no GL 4.5 context: needs headless EGL (Mesa llvmpipe)"; }
  bridge_gpu gpu;
  kd::Yuv210ToYuvBridge bridge;
};

TEST_F(v210_decode, rows_of_each_width_decode_in_each_colour_space_blue_first) {
  struct decode_case {
    int width;
    int color_space;
    int matrix;
  };
  std::vector<decode_case> cases;
  for (const int width : {1280, 1920, 1282}) {
    for (const int space : {-1, 0, 1, 2}) cases.push_back({width, space, space < 0 ? 0 : space});
  }
  std::vector<v210_frame> frames;
  std::vector<texture> inputs, outputs;
  for (const decode_case& c : cases) {
    frames.push_back(make_frame(c.width, 3));
    inputs.push_back(bridge_gpu::upload(frames.back().words, frames.back().words_per_row(), 3, texture::RGB10A2));
  }
  ASSERT_TRUE(gpu.in_frame([&] {
    for (size_t i = 0; i < cases.size(); ++i) outputs.push_back(bridge.convert(inputs[i], v210_header(frames[i], cases[i].color_space), 1.0f, false));
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    const decode_case& c = cases[i];
    SCOPED_TRACE("width " + std::to_string(c.width) + ", colour space " + std::to_string(c.color_space));
    ASSERT_TRUE(outputs[i]);
    const auto desc = bridge_gpu::desc_of(outputs[i]);
    ASSERT_EQ(desc.width, c.width);
    ASSERT_EQ(desc.height, 3);
    ASSERT_EQ(desc.pixel_format, texture::RGBA32F);
    const auto out = bridge_gpu::read<float>(outputs[i], GL_RGBA, GL_FLOAT, 4);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const size_t texel = static_cast<size_t>(y) * c.width + x;
        // The last column (x = width - 1) takes its own pair's chroma: the padding's 1023s would show.
        ASSERT_LE(pixel_error(out, texel, expected_rgb(frames[i], x, y, c.matrix)), 2e-3) << "pixel " << x << ", " << y;
      }
    }
    bridge_gpu::release(outputs[i]);
    bridge_gpu::release(inputs[i]);
  }
}

// At half size each output pixel decodes one pixel of the frame, rows and columns alike: at the
// boundary between two source pixels either one counts.
TEST_F(v210_decode, a_half_size_decode_covers_every_row_of_the_frame) {
  const v210_frame frame = make_frame(96, 8);
  const texture in = bridge_gpu::upload(frame.words, frame.words_per_row(), frame.height, texture::RGB10A2);
  texture out;
  ASSERT_TRUE(gpu.in_frame([&] { out = bridge.convert(in, v210_header(frame, 1), 0.5f, false); }));
  ASSERT_TRUE(out);
  const auto desc = bridge_gpu::desc_of(out);
  ASSERT_EQ(desc.width, 48);
  ASSERT_EQ(desc.height, 4);
  const auto pixels = bridge_gpu::read<float>(out, GL_RGBA, GL_FLOAT, 4);
  for (int oy = 0; oy < 4; ++oy) {
    for (int ox = 0; ox < 48; ++ox) {
      double best = 1.0;
      for (const int y : {2 * oy, 2 * oy + 1}) {
        for (const int x : {2 * ox, 2 * ox + 1}) {
          best = std::min(best, pixel_error(pixels, static_cast<size_t>(oy) * 48 + ox, expected_rgb(frame, x, y, 1)));
        }
      }
      ASSERT_LE(best, 2e-3) << "output pixel " << ox << ", " << oy;
    }
  }
  bridge_gpu::release(out);
  bridge_gpu::release(in);
}

TEST_F(v210_decode, frames_it_cannot_decode_give_no_output) {
  const v210_frame frame = make_frame(96, 2);
  const texture in = bridge_gpu::upload(frame.words, frame.words_per_row(), frame.height, texture::RGB10A2);
  kavo::network::image_header no_code_range = v210_header(frame, 1);
  no_code_range.pixel_format = pixel_format::BGRA_32F;
  kavo::network::image_header too_wide = v210_header(frame, 1);
  too_wide.width = 97;  // needs a third group of 32 words
  ASSERT_TRUE(gpu.in_frame([&] {
    EXPECT_FALSE(bridge.convert(in, no_code_range, 1.0f, false));
    EXPECT_FALSE(bridge.convert(in, too_wide, 1.0f, false));
    EXPECT_FALSE(bridge.convert(texture{}, v210_header(frame, 1), 1.0f, false));
  }));
  EXPECT_TRUE(gpu.log.contains("Yuv210ToYuvBridge::convert: pixel format 7 has no code range")) << gpu.log.text();
  EXPECT_TRUE(gpu.log.contains("a 97 pixel wide frame needs 96 words a row, the input has 64")) << gpu.log.text();
  EXPECT_TRUE(gpu.log.contains("Yuv210ToYuvBridge::convert: dead input texture")) << gpu.log.text();
  bridge_gpu::release(in);
}

}  // namespace
