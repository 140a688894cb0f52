// The OpenCL path's refusals, in a host that publishes nowhere (its first render still compacts): images
// the path cannot take whole, a pass-through the queue refuses, a read whose callback cannot be
// registered, and a machine without an OpenCL device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_message_suite.h"
#include "tests/ofx_cl/cl_fixture.h"
#include "tests/ofx_fixture/frame_patterns.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo;
using namespace kavo::test::ofx_cl;
using ofx_host::render_request;

std::unique_ptr<ofx_host::host_image> image_of(int x1, int width, int height, int row_padding, uint8_t fill,
                                               const char* depth = kOfxBitDepthFloat,
                                               const char* components = kOfxImageComponentRGBA) {
  ofx_host::image_layout layout;
  layout.depth = depth;
  layout.components = components;
  layout.x1 = x1;
  layout.width = width;
  layout.height = height;
  layout.row_padding = row_padding;
  auto image = std::make_unique<ofx_host::host_image>(layout);
  image->fill(fill);
  return image;
}

struct refused_case {
  const char* name;
  int source_padding;
  int output_padding;
  int output_x1;
  int output_width;
  // Of both images, as a host keeps one depth and one set of components per effect.
  const char* depth = kOfxBitDepthFloat;
  const char* components = kOfxImageComponentRGBA;
};

class cl_refused_images : public ::testing::TestWithParam<refused_case> {};

// Rows of other lengths would shear the picture, other bounds would have the copy run past the output,
// pixels other than RGBA float would be read as floats they are not: the render fails as a GPU render,
// says so once, and leaves the output as the host gave it.
TEST_P(cl_refused_images, fail_the_render_and_are_posted_once) {
  cl_plugin cl(test::other_host, test::bundle_path());
  ASSERT_EQ(cl.failure, "");
  KAVO_REQUIRE_CL_HOST(cl.host);
  const refused_case& c = GetParam();
  auto source = image_of(0, 64, 36, c.source_padding, 0, c.depth, c.components);
  test::fill_pattern(*source, 4);
  auto output = image_of(c.output_x1, c.output_width, 36, c.output_padding, 0x55, c.depth, c.components);
  for (int i = 0; i < 2; ++i) {
    render_request request;
    request.source = source.get();
    request.output = output.get();
    request.opencl = true;
    EXPECT_EQ(cl.effect->render(request), kOfxStatGPURenderFailed);
  }
  EXPECT_TRUE(test::padding_holds(*output, 0x55));
  const auto messages = cl.host.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_NE(messages[0].text.find("rows of width x 16 bytes"), std::string::npos) << messages[0].text;
  // The rows were never written.
  for (int y = 0; y < 36; ++y) {
    const uint8_t* row = output->row(y);
    for (size_t b = 0; b < output->row_size(); ++b) ASSERT_EQ(row[b], 0x55) << "row " << y << " byte " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(images, cl_refused_images,
                         ::testing::Values(refused_case{"padded_output_rows", 0, 64, 0, 64},
                                           refused_case{"padded_source_rows", 32, 0, 0, 64},
                                           refused_case{"narrower_output", 0, 0, 0, 48},
                                           refused_case{"shifted_output", 0, 0, 8, 64},
                                           // Rows padded to width x 16 bytes: only the pixel type is wrong.
                                           refused_case{"byte_images", 768, 768, 0, 64, kOfxBitDepthByte},
                                           refused_case{"rgb_float_images", 256, 256, 0, 64, kOfxBitDepthFloat,
                                                        kOfxImageComponentRGB}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The host's queue refuses the pass-through (here: source and output one buffer, which overlaps): the
// render fails as a GPU render instead of passing the host's untouched output off as done.
TEST(cl_refusals, a_refused_copy_fails_the_render) {
  cl_plugin cl(test::other_host, test::bundle_path());
  ASSERT_EQ(cl.failure, "");
  KAVO_REQUIRE_CL_HOST(cl.host);
  auto image = image_of(0, 64, 36, 0, 0);
  render_request request;
  request.source = image.get();
  request.output = image.get();
  request.opencl = true;
  EXPECT_EQ(cl.effect->render(request), kOfxStatGPURenderFailed);
  const auto messages = cl.host.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Unable to copy the source into the output [-8] - CL_MEM_COPY_OVERLAP");
}

// The read is queued but its callback cannot be registered: the frame is not sent, the failure is
// posted once, and the host buffer the device writes into is only given back once the read is done.
TEST(cl_refusals, a_refused_callback_waits_for_its_read) {
  const scoped_env refused("KAVO_TEST_CL_CALLBACK_REFUSED", "1");
  cl_plugin cl(test::other_host, fault_bundle_path());
  ASSERT_EQ(cl.failure, "");
  KAVO_REQUIRE_CL_HOST(cl.host);
  ASSERT_EQ(cl.effect->set_choice("DisplayScalingMode", 0, kOfxChangeUserEdited), kOfxStatOK);
  auto source = image_of(0, 1920, 1080, 0, 0);
  test::fill_pattern(*source, 6);
  auto output = image_of(0, 1920, 1080, 0, 0);
  render_request request;
  request.source = source.get();
  request.output = output.get();
  request.opencl = true;
  request.opencl_finish = false;
  EXPECT_EQ(cl.effect->render(request), kOfxStatOK);
  const auto messages = cl.host.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Unable to set event callback [-6] - CL_OUT_OF_HOST_MEMORY");
  cl.host.cl()->finish(cl.host.cl()->in_order_queue());
  cl.finish();
}

std::string readelf_dynamic(const std::string& binary) {
  std::string out;
  if (FILE* pipe = popen(("readelf -d '" + binary + "' 2>&1").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof(line), pipe) != nullptr) out += line;
    pclose(pipe);
  }
  return out;
}

// With the loader's vendor folder empty there is no platform (-1001). Describing asks for no device, so a
// host that says it renders on OpenCL is told the effect does too; its CPU renders pass through, and an
// OpenCL render it sends all the same (with a queue it could not have made) is refused as unsupported,
// the reason posted once. The bundle never linked OpenCL in the first place.
TEST(cl_no_device, an_opencl_render_is_refused_and_cpu_renders_pass_through) {
  ofx_host::host_settings settings = cl_settings(test::other_host);
  test::temp_dir vendors;
  const scoped_env empty("OCL_ICD_VENDORS", vendors.path().c_str());
  test::loaded_plugin plugin(settings);
  ASSERT_EQ(plugin.failure, "");
  ASSERT_EQ(plugin.host.cl(), nullptr) << "the host found an OpenCL device in an empty vendor folder";
  const std::string dump = plugin.host.descriptors_json();
  EXPECT_NE(dump.find("\"OfxImageEffectPropOpenCLRenderSupported\": [\"true\"]"), std::string::npos);
  auto source = image_of(0, 64, 36, 0, 0);
  test::fill_pattern(*source, 8);
  auto output = image_of(0, 64, 36, 0, 0x55);
  render_request request;
  request.source = source.get();
  request.output = output.get();
  EXPECT_EQ(plugin.effect->render(request), kOfxStatOK);
  EXPECT_TRUE(test::same_pixels(*source, *output));
  auto untouched = image_of(0, 64, 36, 0, 0x55);
  request.output = untouched.get();
  request.opencl = true;
  EXPECT_EQ(plugin.effect->render(request), kOfxStatErrUnsupported);
  EXPECT_EQ(plugin.effect->render(request), kOfxStatErrUnsupported);
  for (int y = 0; y < 36; ++y) {
    const uint8_t* row = untouched->row(y);
    for (size_t b = 0; b < untouched->row_size(); ++b) ASSERT_EQ(row[b], 0x55) << "row " << y << " byte " << b;
  }
  const auto messages = plugin.host.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("without an OpenCL device"), std::string::npos) << messages[0].text;
  const std::string binary = plugin.host.binary_path();
  plugin.finish();
  const std::string dynamic = readelf_dynamic(binary);
  EXPECT_NE(dynamic.find("NEEDED"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("OpenCL"), std::string::npos) << dynamic;
}

}  // namespace
