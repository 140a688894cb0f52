// The built bundle in the test host at its strictest: every object holds only the properties OpenFX
// defines for it, so a name the plug-in gets wrong fails the action as in a standard host. Each row
// loads, describes (every context), creates a filter instance and renders 100 frames, each one
// kOfxStatOK with the output equal to the source to the bit, in one of the host's modes; the rows that
// publish check what a subscriber of the fixed frame socket receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_message_suite.h"
#include "OFX/api/ofx_multithread_suite.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_fixture/frame_subscriber.h"
#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/frame_socket.h"

namespace {
using namespace kavo;
using namespace std::chrono_literals;
using ofx_host::host_image;
using ofx_host::image_layout;
using ofx_host::render_request;

constexpr int width = 64;
constexpr int height = 36;
constexpr int renders = 100;
constexpr auto frame_limit = 20s;  // a hang, not a slow machine

// Loads, describes in every context and creates a filter instance; "" when each step was kOfxStatOK.
struct strict_plugin {
  explicit strict_plugin(const ofx_host::host_settings& settings, const std::string& bundle = test::bundle_path())
      : host(settings) {
    failure = test::open_and_describe(host, bundle);
    if (!failure.empty()) return;
    const auto contexts = host.described_contexts();
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral})
      if (std::find(contexts.begin(), contexts.end(), context) == contexts.end())
        failure = std::string("not described in ") + context;
    if (failure.empty()) effect = host.create_instance(kOfxImageEffectContextFilter);
    if (failure.empty() && !effect) failure = "the filter instance was refused";
  }
  ~strict_plugin() { finish(); }
  void finish() {
    effect.reset();
    if (!finished) host.unload();
    finished = true;
  }

  test::plugin_home home;
  ofx_host::host host;
  std::string failure;
  std::unique_ptr<ofx_host::instance> effect;
  bool finished = false;
};

// `count` renders of the seeded pattern at `depth`, each kOfxStatOK with the output the source's bytes.
::testing::AssertionResult renders_pass_through(ofx_host::instance& effect, const std::string& depth, int count,
                                                double first_time = 0.0) {
  host_image source(image_layout{depth, kOfxImageComponentRGBA, 0, 0, width, height});
  host_image output(source.layout());
  for (int i = 0; i < count; ++i) {
    test::fill_pattern(source, i);
    output.fill(0xA5);
    render_request request;
    request.time = first_time + i;
    request.source = &source;
    request.output = &output;
    request.eye = 0;
    if (const OfxStatus status = effect.render(request); status != kOfxStatOK)
      return ::testing::AssertionFailure() << "render " << i << " ended with status " << status;
    if (auto same = test::same_pixels(source, output); !same) return same << " (render " << i << ")";
  }
  return ::testing::AssertionSuccess();
}

// A float frame whose upper half (the picture's top, the image's last rows) is `top` and lower half
// `bottom`, RGB each, alpha 1.
void fill_halves(host_image& image, const float (&top)[3], const float (&bottom)[3]) {
  const image_layout& layout = image.layout();
  for (int y = layout.y1; y < layout.y1 + layout.height; ++y) {
    auto* row = reinterpret_cast<float*>(image.row(y));
    const float* colour = y - layout.y1 >= layout.height / 2 ? top : bottom;
    for (int x = 0; x < layout.width; ++x) {
      std::copy_n(colour, 3, row + x * 4);
      row[x * 4 + 3] = 1.0f;
    }
  }
}

constexpr float red[3] = {1.0f, 0.0f, 0.0f};
constexpr float blue[3] = {0.0f, 0.0f, 1.0f};
constexpr float green[3] = {0.0f, 1.0f, 0.0f};

// The payload's first and last rows are the picture's top and bottom: blue, green, red, 255 per pixel.
::testing::AssertionResult top_and_bottom(const test::received_frame& frame, const uint8_t (&top)[4],
                                          const uint8_t (&bottom)[4]) {
  if (frame.header.width != width || frame.header.height != height)
    return ::testing::AssertionFailure() << "a frame of " << frame.header.width << "x" << frame.header.height;
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  if (frame.payload.size() < row_bytes * height)
    return ::testing::AssertionFailure() << "a payload of " << frame.payload.size() << " bytes";
  for (int x = 0; x < width; ++x) {
    if (std::memcmp(frame.payload.data() + x * 4, top, 4) != 0)
      return ::testing::AssertionFailure() << "the top row differs at column " << x;
    if (std::memcmp(frame.payload.data() + row_bytes * (height - 1) + x * 4, bottom, 4) != 0)
      return ::testing::AssertionFailure() << "the bottom row differs at column " << x;
  }
  return ::testing::AssertionSuccess();
}

constexpr uint8_t red_bgra[4] = {0, 0, 255, 255};
constexpr uint8_t blue_bgra[4] = {255, 0, 0, 255};
constexpr uint8_t green_bgra[4] = {0, 255, 0, 255};

OfxStatus render_halves(ofx_host::instance& effect, double time, const float (&top)[3], const float (&bottom)[3]) {
  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, width, height});
  host_image output(source.layout());
  fill_halves(source, top, bottom);
  render_request request;
  request.time = time;
  request.source = &source;
  request.output = &output;
  return effect.render(request);
}

struct mode_row {
  const char* name;
  const char* host_name;
  bool gpu_render;
  std::string depth;
};

ofx_host::host_settings settings_of(const mode_row& row) {
  auto settings = test::settings_for(row.host_name);
  settings.gpu_render = row.gpu_render;
  return settings;
}

std::string row_name(const ::testing::TestParamInfo<mode_row>& info) { return info.param.name; }

// Another host's name: the plug-in's frame server is a stub, so nothing is published at any depth.
class strict_host_modes : public ::testing::TestWithParam<mode_row> {};

TEST_P(strict_host_modes, describe_create_and_pass_every_frame_through) {
  strict_plugin plugin(settings_of(GetParam()));
  ASSERT_EQ(plugin.failure, "");
  EXPECT_TRUE(renders_pass_through(*plugin.effect, GetParam().depth, renders));
  EXPECT_EQ(plugin.host.images_not_released(), 0u);
  EXPECT_TRUE(plugin.host.messages().empty()) << plugin.host.messages().front().text;
  plugin.finish();
  // A float frame is handed to a frame server: the stub. Integer frames go to none at all.
  const size_t stubs = test::count_lines(plugin.home.read_log(), "Creating a stub server");
  EXPECT_EQ(stubs, GetParam().depth == kOfxBitDepthFloat ? 1u : 0u) << plugin.home.read_log();
}

INSTANTIATE_TEST_SUITE_P(
    another_host, strict_host_modes,
    ::testing::Values(mode_row{"gpu_render_on_8_bit", test::other_host, true, kOfxBitDepthByte},
                      mode_row{"gpu_render_on_16_bit", test::other_host, true, kOfxBitDepthShort},
                      mode_row{"gpu_render_on_float", test::other_host, true, kOfxBitDepthFloat},
                      mode_row{"gpu_render_off_8_bit", test::other_host, false, kOfxBitDepthByte},
                      mode_row{"gpu_render_off_16_bit", test::other_host, false, kOfxBitDepthShort},
                      mode_row{"gpu_render_off_float", test::other_host, false, kOfxBitDepthFloat}),
    row_name);

// The grading host's name: float frames reach a subscriber, the right way up; 8-bit and 16-bit frames
// are passed through and never published. Those rows are bracketed by float frames: the first makes
// the subscription live (its keep-alive comes once the plug-in has something to repeat), and the
// first frame received after the 100 renders must be the last one, drawn in other colours.
class strict_host_publication : public ::testing::TestWithParam<mode_row> {};

TEST_P(strict_host_publication, float_frames_reach_a_subscriber_and_integer_frames_do_not) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const mode_row& row = GetParam();
  test::frame_subscriber subscriber;
  strict_plugin plugin(settings_of(row));
  ASSERT_EQ(plugin.failure, "");
  ASSERT_EQ(render_halves(*plugin.effect, 0.0, red, blue), kOfxStatOK);
  ASSERT_TRUE(subscriber.wait_until_live(frame_limit)) << "no keep-alive after the first frame";
  if (row.depth == kOfxBitDepthFloat) {
    for (int i = 1; i < renders; ++i) {
      ASSERT_EQ(render_halves(*plugin.effect, i, red, blue), kOfxStatOK) << "render " << i;
      const auto frame = subscriber.next(frame_limit);
      ASSERT_TRUE(frame) << "render " << i << " was not received";
      ASSERT_TRUE(top_and_bottom(*frame, red_bgra, blue_bgra)) << "render " << i;
    }
  } else {
    EXPECT_TRUE(renders_pass_through(*plugin.effect, row.depth, renders, 1.0));
    ASSERT_EQ(render_halves(*plugin.effect, 1000.0, green, green), kOfxStatOK);
    const auto frame = subscriber.next(frame_limit);
    ASSERT_TRUE(frame) << "the closing float frame was not received";
    EXPECT_TRUE(top_and_bottom(*frame, green_bgra, green_bgra)) << "an integer frame was published";
  }
  EXPECT_EQ(plugin.host.images_not_released(), 0u);
  EXPECT_TRUE(plugin.host.messages().empty()) << plugin.host.messages().front().text;
}

INSTANTIATE_TEST_SUITE_P(
    grading_host, strict_host_publication,
    ::testing::Values(mode_row{"gpu_render_on_8_bit", test::publishing_host, true, kOfxBitDepthByte},
                      mode_row{"gpu_render_on_16_bit", test::publishing_host, true, kOfxBitDepthShort},
                      mode_row{"gpu_render_on_float", test::publishing_host, true, kOfxBitDepthFloat},
                      mode_row{"gpu_render_off_8_bit", test::publishing_host, false, kOfxBitDepthByte},
                      mode_row{"gpu_render_off_16_bit", test::publishing_host, false, kOfxBitDepthShort},
                      mode_row{"gpu_render_off_float", test::publishing_host, false, kOfxBitDepthFloat}),
    row_name);

// A grading host without one optional suite or property: loading, describing, creating and rendering
// work all the same (without the multithread suite the render runs on the calling thread).
struct withheld_row {
  const char* name;
  void (*withhold)(ofx_host::host_settings&);
};

class optional_host_features : public ::testing::TestWithParam<withheld_row> {};

TEST_P(optional_host_features, are_not_needed) {
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  auto settings = test::settings_for(test::publishing_host);
  GetParam().withhold(settings);
  strict_plugin plugin(settings);
  ASSERT_EQ(plugin.failure, "");
  EXPECT_TRUE(renders_pass_through(*plugin.effect, kOfxBitDepthFloat, renders));
  EXPECT_EQ(plugin.host.images_not_released(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    withheld, optional_host_features,
    ::testing::Values(
        withheld_row{"opengl_render_suite",
                     [](ofx_host::host_settings& s) { s.withheld_suites.insert(kOfxOpenGLRenderSuite); }},
        withheld_row{"message_suite_v2", [](ofx_host::host_settings& s) { s.message_suite_v2 = false; }},
        withheld_row{"multithread_suite", [](ofx_host::host_settings& s) { s.multithread_suite = false; }},
        withheld_row{"thumbnail_property",
                     [](ofx_host::host_settings& s) { s.withheld_extensions = ofx_host::clip_thumbnail; }},
        withheld_row{"eye_to_render_property",
                     [](ofx_host::host_settings& s) { s.withheld_extensions = ofx_host::eye_to_render; }},
        withheld_row{"opencl_properties",
                     [](ofx_host::host_settings& s) { s.withheld_extensions = ofx_host::opencl_render; }},
        withheld_row{"cuda_properties",
                     [](ofx_host::host_settings& s) { s.withheld_extensions = ofx_host::cuda_render; }},
        withheld_row{"metal_properties",
                     [](ofx_host::host_settings& s) { s.withheld_extensions = ofx_host::metal_render; }}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Without one of the three suites every image effect needs, load refuses.
class mandatory_suites : public ::testing::TestWithParam<const char*> {};

TEST_P(mandatory_suites, withheld_fail_the_load) {
  test::plugin_home home;
  auto settings = test::settings_for(test::other_host);
  settings.withheld_suites.insert(GetParam());
  ofx_host::host host(settings);
  std::string error;
  ASSERT_TRUE(host.open(test::bundle_path(), error)) << error;
  EXPECT_EQ(host.load(), kOfxStatErrMissingHostFeature);
}

INSTANTIATE_TEST_SUITE_P(withheld, mandatory_suites,
                         ::testing::Values(kOfxPropertySuite, kOfxImageEffectSuite, kOfxParameterSuite),
                         [](const auto& test_info) { return std::string(test_info.param); });

// The test bundle sets its grouping under a name one letter short: describe fails as a standard host
// makes it fail, which the same bundle with the right name passes above.
TEST(strict_host_names, a_misspelt_property_fails_describe) {
  test::plugin_home home;
  ofx_host::host host(test::settings_for(test::other_host));
  EXPECT_EQ(test::open_and_describe(host, KAVO_OFX_MISSPELT_BUNDLE_DIR),
            "describe: status " + std::to_string(kOfxStatErrUnknown));
  host.unload();
}

}  // namespace
