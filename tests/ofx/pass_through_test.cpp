// Every frame passes through unchanged, whatever the host's pixel layout; what the host gets wrong
// ends the render with the status and message hosts expect.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <tuple>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_message_suite.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/ofx_fixture/plugin_fixture.h"

namespace {
using namespace kavo;
using ofx_host::host_image;
using ofx_host::image_layout;
using ofx_host::render_request;

// Fills the output before a render, so bytes the plug-in did not write can be told from those it
// did. It differs from the source's fill, so copied padding would show.
constexpr uint8_t untouched = 0xA5;

// Where the image's bounds start and how its rows lie in memory. Padding is in bytes added to each
// row: 64 RGBA float pixels take 1024 bytes, and 24 of padding make the row 1048.
struct row_layout {
  const char* name;
  int x1;
  int y1;
  int padding;
  bool negative_rows;
};

struct frame_size {
  const char* name;
  int width;
  int height;
};

// Used for test names only. Whatever is neither byte nor short is called "float", so a further
// depth needs a branch here or its names would clash.
const char* depth_name(const std::string& depth) {
  return depth == kOfxBitDepthByte ? "byte" : depth == kOfxBitDepthShort ? "short" : "float";
}
// Here "rgb" is the fallback, with the same effect on a further kind of components.
const char* components_name(const std::string& c) {
  return c == kOfxImageComponentRGBA ? "rgba" : c == kOfxImageComponentAlpha ? "alpha" : "rgb";
}

using pass_case = std::tuple<const char*, const char*, row_layout, frame_size>;

class pass_through : public ::testing::TestWithParam<pass_case> {};

// The host renders with 8 threads; RGB is forced on the effect, which declares RGBA and alpha only.
TEST_P(pass_through, output_equals_source_bit_for_bit) {
  // Source and output share one layout, so rows and padding correspond and only the pixels' values
  // are in question.
  const auto& [depth, components, where, size] = GetParam();
  test::loaded_plugin plugin(test::other_host);
  ASSERT_EQ(plugin.failure, "");
  image_layout layout{depth,      components,  where.x1,      where.y1,
                      size.width, size.height, where.padding, where.negative_rows};
  host_image source(layout);
  host_image output(layout);
  // The fill covers the whole storage, padding included, so it has to come before the pattern,
  // which it would otherwise wipe out.
  source.fill(0x3C);
  output.fill(untouched);
  test::fill_pattern(source, 3);
  render_request request;
  request.source = &source;
  request.output = &output;
  // Asserted, since comparing pixels says nothing after a failed render.
  ASSERT_EQ(plugin.effect->render(request), kOfxStatOK);
  EXPECT_TRUE(test::same_pixels(source, output));
  // The plug-in may write pixels only: the bytes between the rows belong to the host.
  EXPECT_TRUE(test::padding_holds(output, untouched));
  // Images fetched for the render must all have been given back by its end.
  EXPECT_EQ(plugin.host.images_not_released(), 0u);
}

// Runs 54 combinations: 3 depths, 3 kinds of components, 3 row layouts and 2 sizes. The origin of
// -7 and 5 catches code that takes the bounds to start at zero, and the last layout catches code
// that takes rows to follow upwards in memory.
INSTANTIATE_TEST_SUITE_P(
    layouts, pass_through,
    ::testing::Combine(::testing::Values(kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat),
                       ::testing::Values(kOfxImageComponentRGBA, kOfxImageComponentAlpha, kOfxImageComponentRGB),
                       ::testing::Values(row_layout{"origin_0_0", 0, 0, 0, false},
                                         row_layout{"origin_m7_5_padded", -7, 5, 24, false},
                                         row_layout{"origin_m7_5_top_down", -7, 5, 8, true}),
                       ::testing::Values(frame_size{"64x36", 64, 36}, frame_size{"1920x1080", 1920, 1080})),
    [](const auto& test_info) {
      // Gives names such as "byte_rgba_origin_0_0_64x36".
      return std::string(depth_name(std::get<0>(test_info.param))) + "_" +
             components_name(std::get<1>(test_info.param)) + "_" + std::get<2>(test_info.param).name + "_" +
             std::get<3>(test_info.param).name;
    });

// The defaults describe a float RGBA render that fails without a message, and each case states
// only what differs. Some cases fill the members by position and others by name, which C++ allows
// only in declaration order, so moving a member breaks them.
struct fault_case {
  const char* name;
  std::string depth = kOfxBitDepthFloat;         // of the output image
  std::string source_depth = kOfxBitDepthFloat;  // of the source image
  // A plain function pointer, so the lambdas given for it cannot capture. Null leaves the request
  // as built.
  void (*adjust)(render_request&, host_image& source, host_image& output) = nullptr;
  OfxStatus status = kOfxStatFailed;
  const char* message = "";  // the recorded message, "" for none
  // Also decides whether the expected message is a persistent one.
  bool message_suite_v2 = true;
  // False makes the host withhold the suite from the plug-in.
  bool opengl_render_suite = true;
  std::string components = kOfxImageComponentRGBA;  // of both images and clips
  int source_padding = 0;                           // negative: the host's rows are short
  int output_padding = 0;
};

class host_faults : public ::testing::TestWithParam<fault_case> {};

TEST_P(host_faults, end_the_render_with_their_status_and_message) {
  const fault_case& c = GetParam();
  // The settings are completed before the plug-in is loaded, because its host is made from them.
  auto settings = test::settings_for(test::other_host);
  settings.message_suite_v2 = c.message_suite_v2;
  if (!c.opengl_render_suite) settings.withheld_suites.insert(kOfxOpenGLRenderSuite);
  test::loaded_plugin plugin(settings);
  ASSERT_EQ(plugin.failure, "");
  // With a padding of -16 a row has 64 * 16 - 16 = 1008 bytes, room for 63 of its 64 pixels.
  host_image source(image_layout{c.source_depth, c.components, 0, 0, 64, 36, c.source_padding});
  host_image output(image_layout{c.depth, c.components, 0, 0, 64, 36, c.output_padding});
  render_request request;
  request.source = &source;
  request.output = &output;
  // Runs last before the render, so it can override anything set up above, in the request as well
  // as in the images.
  if (c.adjust != nullptr) c.adjust(request, source, output);
  // Not an assertion, so the message and the release of images are checked even when the status is
  // wrong.
  EXPECT_EQ(plugin.effect->render(request), c.status);
  const auto messages = plugin.host.messages();
  if (*c.message == '\0') {
    // gtest evaluates the streamed text only on failure, that is when a message exists, so front()
    // is never called on an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().text;
  } else {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kOfxMessageError);
    EXPECT_EQ(messages[0].id, "");
    EXPECT_EQ(messages[0].text, c.message);
    // With version 2 of the message suite the error is expected as a persistent message, without
    // it as a plain one.
    EXPECT_EQ(messages[0].persistent, c.message_suite_v2);
  }
  // Holds on the failing paths too: a render that gives up early still has to release what it
  // fetched.
  EXPECT_EQ(plugin.host.images_not_released(), 0u);
}

// Expected when the output image's depth is not its clip's, as with a byte image on a float clip.
// A source that differs from the output ends with a status alone.
constexpr const char* wrong_depth = "OFX Host gave image with wrong depth or components";
constexpr const char* wrong_field = "OFX Host gave image with wrong scale or field properties";

// Only the four cases with a wrong clip depth or field expect a message. The others leave it
// empty, which the test reads as "nothing may be posted".
INSTANTIATE_TEST_SUITE_P(
    faults, host_faults,
    ::testing::Values(
        fault_case{"no_output_image", kOfxBitDepthFloat, kOfxBitDepthFloat,
                   [](render_request& r, host_image&, host_image&) { r.withhold_output = true; }},
        fault_case{"output_image_of_another_depth_than_its_clip", kOfxBitDepthByte, kOfxBitDepthByte,
                   [](render_request& r, host_image&, host_image&) { r.output_clip_depth = kOfxBitDepthFloat; },
                   kOfxStatFailed, wrong_depth},
        fault_case{"same_without_persistent_messages", kOfxBitDepthByte, kOfxBitDepthByte,
                   [](render_request& r, host_image&, host_image&) { r.output_clip_depth = kOfxBitDepthFloat; },
                   kOfxStatFailed, wrong_depth, false},
        fault_case{"output_of_another_field", kOfxBitDepthFloat, kOfxBitDepthFloat,
                   [](render_request&, host_image&, host_image& o) { o.field = kOfxImageFieldLower; }, kOfxStatFailed,
                   wrong_field},
        fault_case{"source_of_another_field", kOfxBitDepthFloat, kOfxBitDepthFloat,
                   [](render_request&, host_image& s, host_image&) { s.field = kOfxImageFieldUpper; }, kOfxStatFailed,
                   wrong_field},
        fault_case{"source_of_another_depth", kOfxBitDepthFloat, kOfxBitDepthShort, nullptr, kOfxStatErrImageFormat},
        fault_case{"half_float", kOfxBitDepthHalf, kOfxBitDepthHalf, nullptr, kOfxStatErrUnsupported},
        fault_case{"opencl_enabled", kOfxBitDepthFloat, kOfxBitDepthFloat,
                   [](render_request& r, host_image&, host_image&) { r.opencl = true; }, kOfxStatErrUnsupported},
        // A host that enables OpenGL rendering without offering the OpenGL render suite.
        fault_case{.name = "opengl_enabled_without_the_render_suite",
                   .adjust = [](render_request& r, host_image&, host_image&) { r.opengl = true; },
                   .status = kOfxStatErrMissingHostFeature,
                   .opengl_render_suite = false},
        fault_case{"cuda_enabled", kOfxBitDepthFloat, kOfxBitDepthFloat,
                   [](render_request& r, host_image&, host_image&) { r.cuda = true; }, kOfxStatErrUnsupported},
        // Components the effect does not know have a pixel size it cannot tell.
        fault_case{.name = "two_channel_components",
                   .status = kOfxStatErrUnsupported,
                   .components = ofx_host::two_channel_components},
        fault_case{.name = "two_channel_bytes",
                   .depth = kOfxBitDepthByte,
                   .source_depth = kOfxBitDepthByte,
                   .status = kOfxStatErrUnsupported,
                   .components = ofx_host::two_channel_components},
        // Rows one pixel shorter than the bounds are wide.
        fault_case{.name = "source_rows_shorter_than_its_width", .status = kOfxStatErrImageFormat, .source_padding = -16},
        fault_case{.name = "output_rows_shorter_than_its_width", .status = kOfxStatErrImageFormat, .output_padding = -16}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The first render of each instance publishes, and its frame's compaction runs on the host's threads:
// a host that serves the band copy and then cannot start the compaction's threads still gets its
// render, and the plug-in logs the first failure and counts them all.
TEST(pass_through_publication, a_frame_that_cannot_be_published_still_passes_through) {
  test::loaded_plugin plugin(test::other_host);
  ASSERT_EQ(plugin.failure, "");
  auto second = plugin.host.create_instance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(second);
  // Atomic because the gate may be asked from more than one thread.
  std::atomic<int> calls{0};
  // Grants even calls and refuses odd ones. Over two renders that is copy granted (0), compaction
  // refused (1), copy granted (2), compaction refused (3).
  ofx_host::set_thread_gate([&](unsigned) { return calls++ % 2 == 0; });
  // The gate refers to `calls`, so it must be cleared before `calls` goes. This object is declared
  // later and so destroyed first, also when an assertion leaves the test early.
  struct gate_reset {
    ~gate_reset() { ofx_host::set_thread_gate({}); }
  } reset;
  host_image source(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 1920, 1080});
  host_image output(source.layout());
  test::fill_pattern(source, 5);
  for (ofx_host::instance* effect : {plugin.effect.get(), second.get()}) {
    // Refilled for each instance, or the second could pass on the pixels the first one left.
    output.fill(untouched);
    render_request request;
    request.source = &source;
    request.output = &output;
    EXPECT_EQ(effect->render(request), kOfxStatOK);
    EXPECT_TRUE(test::same_pixels(source, output));
  }
  // Confirms the alternation: one request more or less would have refused a copy instead of a
  // compaction.
  EXPECT_EQ(calls.load(), 4) << "each render asks for the copy's threads and the compaction's";
  // A frame that is not published is a matter for the log and not for the user.
  EXPECT_TRUE(plugin.host.messages().empty());
  // The second instance has to go before finish() unloads the plug-in it belongs to.
  second.reset();
  plugin.finish();
  // Read after the unload, so that lines written on the way out are included.
  const std::string log = plugin.home.read_log();
  // Two frames failed, yet the detailed line may appear only once; the total stands in a line of
  // its own.
  EXPECT_EQ(test::count_lines(log, "A frame could not be published: kOfxStatFailed"), 1u) << log;
  EXPECT_EQ(test::count_lines(log, "2 frames could not be published"), 1u) << log;
}

// A render whose source clip is not connected writes nothing.
TEST(pass_through_source, without_a_source_the_output_keeps_what_the_host_gave) {
  test::loaded_plugin plugin(test::other_host);
  ASSERT_EQ(plugin.failure, "");
  host_image output(image_layout{kOfxBitDepthFloat, kOfxImageComponentRGBA, 0, 0, 64, 36});
  output.fill(untouched);
  render_request request;
  request.output = &output;
  // A missing source is no error: the status is still OK.
  ASSERT_EQ(plugin.effect->render(request), kOfxStatOK);
  EXPECT_TRUE(test::padding_holds(output, untouched));
  // Goes over the whole storage. The assertion stops at the first wrong byte, where an expectation
  // could report up to 64 * 36 * 16 = 36864 of them.
  for (const uint8_t byte : output.storage()) ASSERT_EQ(byte, untouched);
}

}  // namespace
