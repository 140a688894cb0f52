// The OpenGL path's frames on the frame socket: packed 10-bit words (format 3) equal to the reference
// compaction at every scaling, the first word row from the image's top row, the clamp with NaN as 0,
// and frames rendered back to back each arriving whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/src/RemoteProcessor.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_gl/gl_fixture.h"

namespace {
using namespace kavo;
using namespace kavo::test::ofx_gl;
using ofx_host::render_request;

// The plug-in in a publishing host's OpenGL mode, with a live subscriber.
struct publishing_gl_plugin {
  test::loaded_plugin plugin{gl_settings(test::publishing_host)};
  std::unique_ptr<frame_subscriber> subscriber;

  // Renders a first frame (which binds the frame socket), then subscribes; false when a step failed.
  bool start() {
    if (!plugin.failure.empty() || plugin.host.gl() == nullptr) return false;
    auto source = float_image(16, 8);
    auto output = float_image(16, 8);
    render_request first;
    first.source = source.get();
    first.output = output.get();
    first.opengl = true;
    if (plugin.effect->render(first) != kOfxStatOK) return false;
    subscriber = std::make_unique<frame_subscriber>();
    return subscriber->wait_until_live(std::chrono::seconds(10));
  }
  ~publishing_gl_plugin() {
    if (plugin.effect) plugin.effect->detach_opengl();
  }
};

OfxStatus render_gl(ofx_host::instance& effect, ofx_host::host_image& source, ofx_host::host_image& output) {
  render_request request;
  request.source = &source;
  request.output = &output;
  request.opengl = true;
  return effect.render(request);
}

struct compaction_case {
  const char* name;
  int width;
  int height;
  int scaling;
};

class gl_compaction : public ::testing::TestWithParam<compaction_case> {};

TEST_P(gl_compaction, payload_equals_the_reference_compaction) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  publishing_gl_plugin gl;
  KAVO_REQUIRE_GL_HOST(gl.plugin.host);
  ASSERT_TRUE(gl.start());
  const compaction_case& c = GetParam();
  ASSERT_EQ(gl.plugin.effect->set_choice("DisplayScalingMode", c.scaling, kOfxChangeUserEdited), kOfxStatOK);
  auto source = float_image(c.width, c.height);
  test::fill_pattern(*source, 11);
  auto output = float_image(c.width, c.height);
  ASSERT_EQ(render_gl(*gl.plugin.effect, *source, *output), kOfxStatOK);

  const auto frame = gl.subscriber->next(std::chrono::seconds(10));
  ASSERT_TRUE(frame.has_value());
  const int shift = c.scaling == 0 ? 0 : c.scaling == 1 ? 1 : 2;
  const int small_width = c.width >> shift;
  const int small_height = c.height >> shift;
  EXPECT_EQ(frame->header.width, static_cast<uint32_t>(small_width));
  EXPECT_EQ(frame->header.height, static_cast<uint32_t>(small_height));
  EXPECT_EQ(frame->header.bytes_per_pixel, 4u);
  EXPECT_EQ(frame->header.pixel_format, network::pixel_format::BGRA_2_10_10_10);
  EXPECT_TRUE(same_words(reference_words(*source, small_width, small_height), words_of(frame->payload)));
}

INSTANTIATE_TEST_SUITE_P(sizes, gl_compaction,
                         ::testing::Values(compaction_case{"hd_full", 1920, 1080, 0},
                                           compaction_case{"hd_half", 1920, 1080, 1},
                                           compaction_case{"hd_quarter", 1920, 1080, 2},
                                           compaction_case{"small_full", 64, 36, 0},
                                           compaction_case{"small_half", 64, 36, 1},
                                           compaction_case{"small_quarter", 64, 36, 2}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Known words, written out: a wrong bit layout, clamp or row order shows here even if the reference
// above shared the fault.
TEST(gl_compaction_words, known_values_and_row_order) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  publishing_gl_plugin gl;
  KAVO_REQUIRE_GL_HOST(gl.plugin.host);
  ASSERT_TRUE(gl.start());
  ASSERT_EQ(gl.plugin.effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited), kOfxStatOK);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct known {
    float rgb[3];
    uint32_t word;
  };
  const known columns[] = {
      {{1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},         // white: every bit set
      {{0.0f, 0.0f, 0.0f}, 0xC0000000u},         // black: alpha only
      {{2.0f, -1.0f, 0.5f}, 0xC0000000u | (1023u << 20) | 512u},  // clamped; 0.5 rounds up to 512
      {{nan, nan, nan}, 0xC0000000u},            // NaN counts as 0
      {{inf, -inf, nan}, 0xC0000000u | (1023u << 20)},
      {{0.0f, 0.0f, 1.0f}, 0xC0000000u | 1023u},  // blue in the low bits
  };
  constexpr int width = 6;
  constexpr int height = 2;
  auto source = float_image(width, height);
  // The bottom row (row 0 of the image) holds the known values; the top row is black but for green.
  for (int x = 0; x < width; ++x) {
    auto* bottom = reinterpret_cast<float*>(source->row(0)) + x * 4;
    auto* top = reinterpret_cast<float*>(source->row(1)) + x * 4;
    for (int c = 0; c < 3; ++c) bottom[c] = columns[x].rgb[c];
    bottom[3] = 1.0f;
    top[0] = 0.0f;
    top[1] = 1.0f;
    top[2] = 0.0f;
    top[3] = 1.0f;
  }
  auto output = float_image(width, height);
  ASSERT_EQ(render_gl(*gl.plugin.effect, *source, *output), kOfxStatOK);
  const auto frame = gl.subscriber->next(std::chrono::seconds(10));
  ASSERT_TRUE(frame.has_value());
  const std::vector<uint32_t> words = words_of(frame->payload);
  ASSERT_EQ(words.size(), static_cast<size_t>(width * height));
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(words[x], 0xC0000000u | (1023u << 10)) << "word row 0 is the image's top row, column " << x;
    EXPECT_EQ(words[width + x], columns[x].word) << "column " << x;
  }
}

TEST(gl_compaction_words, frames_rendered_back_to_back_each_arrive_whole) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  publishing_gl_plugin gl;
  KAVO_REQUIRE_GL_HOST(gl.plugin.host);
  ASSERT_TRUE(gl.start());
  ASSERT_EQ(gl.plugin.effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited), kOfxStatOK);
  // As many as the publisher keeps between compaction and the end of their send: a frame beyond them
  // is not published, by design, when the sends fall behind the renders on a busy machine.
  constexpr int frames = RemoteProcessor::max_frames_in_flight;
  std::vector<std::unique_ptr<ofx_host::host_image>> sources;
  for (int i = 0; i < frames; ++i) {
    sources.push_back(float_image(64, 36));
    test::fill_pattern(*sources.back(), 100 + i);
    auto output = float_image(64, 36);
    ASSERT_EQ(render_gl(*gl.plugin.effect, *sources.back(), *output), kOfxStatOK) << "frame " << i;
  }
  for (int i = 0; i < frames; ++i) {
    const auto frame = gl.subscriber->next(std::chrono::seconds(10));
    ASSERT_TRUE(frame.has_value()) << "frame " << i;
    EXPECT_TRUE(same_words(reference_words(*sources[i], 64, 36), words_of(frame->payload))) << "frame " << i;
  }
}

}  // namespace
