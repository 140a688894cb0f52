/*
 * Reads the card's colours at fixed points from two places, the GPU texture of the processed
 * picture and a screenshot, and gets reference colours from external colour tools. The lists keep
 * the order of the points or inputs they are made from, so index i means the same point in what
 * was read and in what was expected. A failed reading gives an empty list, which the size check of
 * expect_near or expect_window then reports.
 */
#include "tests/kd_main_view_x11/card_readback.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "system/gpu/texture_desc.h"
#include "system/resources/resource_system.h"
#include "tests/color/transicc_oracle.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/support/temp_dir.h"

namespace kd::test {

namespace {

std::string colour_text(const colour& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

}  // namespace

void expect_near(const std::vector<colour>& got, const std::vector<colour>& expected, double tolerance,
                 const std::string& what) {
  // ASSERT_EQ leaves only this helper; the calling test goes on after a mismatch in size.
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[i][k], expected[i][k], tolerance)
          << what << ", point " << i << ": " << colour_text(got[i]) << " for " << colour_text(expected[i]);
}

std::vector<card_point> card_points() {
  std::vector<card_point> points;
  std::vector<card_patch> patches = card_patches();
  patches.push_back(card_marker());
  for (const card_patch& p : patches) points.push_back({p.x, p.y, code_8_bit(p.r), code_8_bit(p.g), code_8_bit(p.b)});
  return points;
}

std::vector<colour> values_of(const std::vector<card_point>& points) {
  std::vector<colour> values;
  for (const card_point& p : points) values.push_back(p.value());
  return values;
}

std::vector<colour> processed_at(kd::MainView& view, const std::vector<card_point>& points) {
  std::vector<colour> values;
  auto* resources = kavo::system::resource_system::ptr;
  kavo::system::texture_desc desc;
  const kavo::system::texture picture = view.processing.frame_display.display_output;
  if (resources == nullptr || !picture || !resources->get_texture_desc(picture, desc)) return values;
  std::vector<float> texels(static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height) * 4);
  glGetTextureImage(resources->get_texture_handle(picture), 0, GL_RGBA, GL_FLOAT,
                    static_cast<GLsizei>(texels.size() * sizeof(float)), texels.data());
  for (const card_point& p : points) {
    // Four floats per texel, rows one after another: in a picture 100 wide, point (3, 2) starts at
    // (2 * 100 + 3) * 4 = 812. Points are used unscaled, so each must lie inside the picture.
    const size_t at = (static_cast<size_t>(p.y) * static_cast<size_t>(desc.width) + static_cast<size_t>(p.x)) * 4;
    values.push_back({texels[at], texels[at + 1], texels[at + 2]});
  }
  return values;
}

std::vector<uint32_t> window_at(const window_pixels& shot, const std::vector<card_point>& points) {
  std::vector<uint32_t> codes;
  if (shot.rgb.empty()) return codes;
  // The smaller ratio lets the whole card fit, and the space left over is split into equal
  // borders. A 100 by 50 card in a 400 by 300 window would have scale 4, left 0 and top 50; the
  // added half aims at the centre of a card pixel, so (10, 10) is read at (42, 92).
  const double scale = std::min(shot.width / double(card_width), shot.height / double(card_height));
  const double left = (shot.width - card_width * scale) / 2, top = (shot.height - card_height * scale) / 2;
  for (const card_point& p : points)
    codes.push_back(shot.at(static_cast<int>(left + (p.x + 0.5) * scale), static_cast<int>(top + (p.y + 0.5) * scale)));
  return codes;
}

uint32_t rgb_code(const colour& c) {
  uint32_t code = 0;
  // Clamping keeps a value outside 0..1 from spilling into the neighbouring channel's bits. {1.0,
  // 0.5, 0.0} gives 255, 128 (127.5 rounds up) and 0, that is 0xFF8000.
  for (double v : c) code = code << 8 | static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  return code;
}

void expect_window(const std::vector<uint32_t>& got, const std::vector<colour>& expected, int codes,
                   const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_LE(kd::test::channel_distance(got[i], kd::test::rgb_code(expected[i])), codes)
        << what << ", point " << i << ": window " << std::hex << got[i] << ", expected "
        << kd::test::rgb_code(expected[i]);
}

std::vector<colour> ocio_linear(const std::string& cube_path, const std::vector<colour>& inputs) {
  kavo::test::temp_dir dir;
  {
    // The block closes the stream at its end, so the text has reached the file before the command
    // reads it.
    std::ofstream in(dir.file("in.txt"));
    in.precision(9);
    for (const colour& c : inputs) in << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
  }
  const std::string command = std::string(KAVO_SYSTEM_PYTHON) +
                              " '" KAVO_TEST_SOURCE_DIR "/system_gl/peers/ocio_apply_cube.py' '" + cube_path +
                              "' linear < '" + dir.file("in.txt") + "' > '" + dir.file("out.txt") + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream out(dir.file("out.txt"));
  std::vector<colour> results;
  colour c{};
  while (out >> c[0] >> c[1] >> c[2]) results.push_back(c);
  // With a differing count, results could not be paired with their inputs, so partial output is a
  // failure too.
  if (results.size() != inputs.size()) return {};
  return results;
}

std::vector<colour> transicc_from_srgb(const std::string& profile_path, const std::vector<colour>& inputs) {
  std::vector<kavo::test::rgb> in;
  for (const colour& c : inputs)
    in.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
  std::vector<colour> results;
  for (const kavo::test::rgb& c : kavo::test::transicc_from_srgb(profile_path, in))
    results.push_back({c[0], c[1], c[2]});
  return results;
}

}  // namespace kd::test
