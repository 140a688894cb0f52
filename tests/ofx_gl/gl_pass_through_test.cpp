// The OpenGL path's pass-through in the test host's OpenGL mode: the output texture, read back, holds
// the source's bytes, as the CPU road's output does for the same frame; outputs the path cannot copy
// into fail the render with kOfxStatGPURenderFailed; every texture goes back to the host on every path.
#include <gtest/gtest.h>

#include <string>

#include "OFX/api/ofx_gpu_render.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_gl/gl_fixture.h"

namespace {
using namespace kavo;
using namespace kavo::test::ofx_gl;
using ofx_host::host_image;
using ofx_host::image_layout;
using ofx_host::render_request;

struct frame_size {
  const char* name;
  int width;
  int height;
};

// A host that renders on OpenGL and has the OpenGL render suite is told the effect does, on float
// textures (a host without them never sees these properties: tests/ofx/golden).
TEST(gl_description, declares_opengl_render_of_float_textures) {
  test::loaded_plugin plugin(gl_settings(test::other_host));
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_EQ(plugin.failure, "");
  const std::string dump = plugin.host.descriptors_json();
  EXPECT_NE(dump.find("\"OfxImageEffectPropOpenGLRenderSupported\": [\"true\"]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"OfxOpenGLPropPixelDepth\": [\"OfxBitDepthFloat\"]"), std::string::npos) << dump;
}

class gl_pass_through : public ::testing::TestWithParam<frame_size> {};

TEST_P(gl_pass_through, output_texture_holds_the_source_as_the_cpu_output_does) {
  test::loaded_plugin plugin(gl_settings(test::other_host));
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_EQ(plugin.failure, "");
  const auto [name, width, height] = GetParam();
  auto source = float_image(width, height);
  test::fill_pattern(*source, 7);
  auto gl_output = float_image(width, height, 0x5a);
  auto cpu_output = float_image(width, height, 0xa5);

  render_request gl;
  gl.source = source.get();
  gl.output = gl_output.get();
  gl.opengl = true;
  ASSERT_EQ(plugin.effect->render(gl), kOfxStatOK);
  render_request cpu;
  cpu.source = source.get();
  cpu.output = cpu_output.get();
  ASSERT_EQ(plugin.effect->render(cpu), kOfxStatOK);

  EXPECT_TRUE(test::same_pixels(*source, *gl_output));
  EXPECT_TRUE(test::same_pixels(*cpu_output, *gl_output));
  EXPECT_EQ(plugin.host.gl()->textures_not_freed(), 0u);
  EXPECT_EQ(plugin.effect->detach_opengl(), kOfxStatOK);
}

INSTANTIATE_TEST_SUITE_P(sizes, gl_pass_through,
                         ::testing::Values(frame_size{"hd", 1920, 1080}, frame_size{"small", 64, 36},
                                           frame_size{"odd", 37, 5}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Outputs the copy and the compaction cannot use whole: they fail the render, publish nothing and still
// give both textures back.
struct refused_output {
  const char* name;
  int width;
  int height;
  int x1;
  std::string depth;
};

class gl_refused_output : public ::testing::TestWithParam<refused_output> {};

TEST_P(gl_refused_output, fails_with_gpu_render_failed_and_publishes_nothing) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  test::loaded_plugin plugin(gl_settings(test::publishing_host));
  KAVO_REQUIRE_GL_HOST(plugin.host);
  ASSERT_EQ(plugin.failure, "");
  auto source = float_image(64, 36);
  test::fill_pattern(*source, 3);
  auto good_output = float_image(64, 36);
  // The first render binds the frame socket; the subscriber then waits for its keep-alive.
  render_request first;
  first.source = source.get();
  first.output = good_output.get();
  first.opengl = true;
  ASSERT_EQ(plugin.effect->render(first), kOfxStatOK);
  frame_subscriber subscriber;
  ASSERT_TRUE(subscriber.wait_until_live(std::chrono::seconds(10)));

  const refused_output& c = GetParam();
  image_layout layout;
  layout.width = c.width;
  layout.height = c.height;
  layout.x1 = c.x1;
  layout.depth = c.depth;
  host_image output(layout);
  output.fill(0x33);
  // The source clip takes the output's depth, as a host keeps one depth per effect.
  image_layout source_layout = source->layout();
  source_layout.depth = c.depth;
  host_image matching_source(source_layout);
  matching_source.fill(0);
  render_request bad;
  bad.source = c.depth == kOfxBitDepthFloat ? source.get() : &matching_source;
  bad.output = &output;
  bad.opengl = true;
  EXPECT_EQ(plugin.effect->render(bad), kOfxStatGPURenderFailed);
  EXPECT_EQ(plugin.host.gl()->textures_not_freed(), 0u);
  EXPECT_FALSE(subscriber.next(std::chrono::milliseconds(1500)).has_value());
  EXPECT_EQ(plugin.effect->detach_opengl(), kOfxStatOK);
}

INSTANTIATE_TEST_SUITE_P(outputs, gl_refused_output,
                         ::testing::Values(refused_output{"narrower", 32, 36, 0, kOfxBitDepthFloat},
                                           refused_output{"taller", 64, 40, 0, kOfxBitDepthFloat},
                                           refused_output{"shifted", 64, 36, 8, kOfxBitDepthFloat},
                                           refused_output{"bytes", 64, 36, 0, kOfxBitDepthByte},
                                           refused_output{"shorts", 64, 36, 0, kOfxBitDepthShort}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
