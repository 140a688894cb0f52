// The effect in hosts that leave an optional feature out: each is loaded, described in the filter and
// general contexts, instantiated and rendered, every render kOfxStatOK and its output the source, and
// the debug log says once what the host lacks.
#include <gtest/gtest.h>

#include <string>

#include "OFX/api/ofx_image_effect.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_fixture/plugin_fixture.h"

namespace {
using namespace kavo;
using ofx_host::render_request;

// One feature to leave out: name becomes the test's suffix, withhold edits the settings before the
// host is built, and debug_line is the text the log must hold exactly once. A plain function
// pointer is enough because the lambdas below capture nothing.
struct withheld_feature {
  const char* name;
  void (*withhold)(ofx_host::host_settings&);
  const char* debug_line;
};

class optional_host_feature : public ::testing::TestWithParam<withheld_feature> {};

TEST_P(optional_host_feature, leaves_every_action_working) {
  test::plugin_home home;
  // The lines counted at the end are debug output, so the switch is written before the host loads
  // the plug-in.
  home.write_config("debug_log=1\n");
  ofx_host::host_settings settings = test::settings_for(test::other_host);
  settings.contexts = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral};
  // This has to come before the host is constructed from the settings.
  GetParam().withhold(settings);
  ofx_host::host host(settings);
  ASSERT_EQ(test::open_and_describe(host), "");
  for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    auto effect = host.create_instance(context);
    ASSERT_TRUE(effect);
    ofx_host::image_layout layout;
    layout.width = 64;
    layout.height = 36;
    ofx_host::host_image source(layout);
    test::fill_pattern(source, 3);
    for (int frame = 0; frame < 3; ++frame) {
      ofx_host::host_image output(layout);
      // Filled with a value of its own, so that a render that returns kOfxStatOK without writing
      // the output fails the comparison.
      output.fill(0x5a);
      render_request request;
      request.source = &source;
      request.output = &output;
      request.time = frame;
      ASSERT_EQ(effect->render(request), kOfxStatOK);
      EXPECT_TRUE(test::same_pixels(source, output));
    }
    ASSERT_EQ(effect->destroy(), kOfxStatOK);
  }
  host.unload();
  // Two contexts with three renders each make six renders, and the line may still appear only
  // once: it is said per load, not per instance or frame.
  EXPECT_EQ(test::count_lines(home.read_log(), GetParam().debug_line), 1u) << home.read_log();
}

// A new optional feature needs a row here with its exact log text. GoogleTest requires each name
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    hosts, optional_host_feature,
    ::testing::Values(
        withheld_feature{"gpu_render", [](ofx_host::host_settings& s) { s.gpu_render = false; },
                         "The host has no OpenGL render support: the effect declares no OpenGL render"},
        withheld_feature{"multithread_suite", [](ofx_host::host_settings& s) { s.multithread_suite = false; },
                         "The host has no multithread suite: renders run on the calling thread"},
        withheld_feature{"message_suite_v2", [](ofx_host::host_settings& s) { s.message_suite_v2 = false; },
                         "The host has no message suite version 2"},
        withheld_feature{"thumbnail_property", [](ofx_host::host_settings& s) { s.withheld_extensions = ofx_host::clip_thumbnail; },
                         "The host has no thumbnail flag on its clips"},
        withheld_feature{"eye_to_render",
                         [](ofx_host::host_settings& s) { s.withheld_extensions = ofx_host::eye_to_render; },
                         "The host has no eye to render on its renders"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
