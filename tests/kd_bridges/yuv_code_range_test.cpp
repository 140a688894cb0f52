// Code ranges of the YCbCr bridges: the largest code of each wire pixel format, and the video-range
// offsets and scales in the normalised units the shaders see.
#include <gtest/gtest.h>

#include "KavoDisplayCommon/bridges/stereo_sbs_bridge.h"
#include "KavoDisplayCommon/bridges/yuv210_to_yuv_bridge.h"
#include "KavoDisplayCommon/bridges/yuv_code_range.h"
#include "system/resources/resource_system.h"

namespace {
using kavo::network::pixel_format;

// Adding the offset and then multiplying by the scale turns a sampled value, code / maximum, into
// its nominal range. With 10 bits, luma code 940 gives (940 - 64) / 876 = 1, and chroma code 960
// gives (960 - 512) / 896 = 0.5.
TEST(yuv_code_range, offsets_and_scales_for_each_code_maximum) {
  struct range_case {
    int max_code;
    double black, neutral, luma_steps, chroma_steps;  // codes
  };
  // Each row is the 8-bit one times a power of two (16, 64, 256 for 10-bit, 12-bit and 16-bit),
  // while the maximum is one less than a power of two. The normalised offsets therefore differ
  // slightly between depths: 16 / 255 is not 64 / 1023.
  const range_case cases[] = {
      {255, 16, 128, 219, 224},
      {1023, 64, 512, 876, 896},
      {4095, 256, 2048, 3504, 3584},
      {65535, 4096, 32768, 56064, 57344},
  };
  for (const range_case& c : cases) {
    const kd::yuv_code_range range = kd::video_code_range(c.max_code);
    const double m = c.max_code;
    EXPECT_FLOAT_EQ(range.offset[0], static_cast<float>(-c.black / m)) << c.max_code;
    EXPECT_FLOAT_EQ(range.offset[1], static_cast<float>(-c.neutral / m)) << c.max_code;
    EXPECT_FLOAT_EQ(range.offset[2], range.offset[1]) << c.max_code;
    EXPECT_FLOAT_EQ(range.scale[0], static_cast<float>(m / c.luma_steps)) << c.max_code;
    EXPECT_FLOAT_EQ(range.scale[1], static_cast<float>(m / c.chroma_steps)) << c.max_code;
    EXPECT_FLOAT_EQ(range.scale[2], range.scale[1]) << c.max_code;
  }
}

TEST(yuv_code_range, maximum_code_of_each_wire_format) {
  // The position in this table is the enumerator's numeric value, so reordering pixel_format
  // breaks the test. A -1 marks a format without a maximum code: here values 0, 7 and 18.
  const int expected[22] = {-1,  255, 255,  1023, 1023, 1023, 255,  -1,   4095, 255,  65535,
                            255, 255, 1023, 255,  1023, 255,  65535, -1, 1023, 1023, 4095};
  for (int format = 0; format < 22; ++format) {
    EXPECT_EQ(kd::max_code_value(static_cast<pixel_format>(format)), expected[format]) << "format " << format;
  }
  // The values just past the table and below zero must give -1 too, as a format number outside the
  // enumeration can be cast to the type.
  EXPECT_EQ(kd::max_code_value(static_cast<pixel_format>(22)), -1);
  EXPECT_EQ(kd::max_code_value(static_cast<pixel_format>(-3)), -1);
}

TEST(yuv_code_range, v210_uniforms_follow_the_header_and_refuse_a_format_without_a_maximum) {
  kavo::network::image_header header;
  // A v210 row is padded to whole groups of 48 pixels in 128 bytes: 1282 pixels need 27 groups,
  // which is 3456 bytes or 864 words of 32 bits. That is why 864 is passed as the width below
  // while active_width must remain 1282.
  header.width = 1282;
  header.height = 4;
  header.pixel_format = pixel_format::V210;
  struct space_case {
    kavo::network::color_space space;
    int index;
  };
  // An unknown space falls to index 0, while a value outside the named ones, such as 9, falls to
  // index 2.
  const space_case spaces[] = {{kavo::network::color_space::unknown, 0},
                               {kavo::network::color_space::ccir601, 0},
                               {kavo::network::color_space::rec709, 1},
                               {kavo::network::color_space::rec2020, 2},
                               {static_cast<kavo::network::color_space>(9), 2}};
  for (const space_case& s : spaces) {
    header.color_space = s.space;
    kd::bridge::v210_params params;
    ASSERT_TRUE(kd::v210_uniforms(header, 864, 4, 1.0f, false, params));
    EXPECT_EQ(params.cs, s.index);
    EXPECT_FLOAT_EQ(params.offset[0], -64.0f / 1023.0f);
    EXPECT_FLOAT_EQ(params.scale[1], 1023.0f / 896.0f);
    EXPECT_EQ(params.active_width, 1282);
    EXPECT_EQ(params.clamp_rgb, 1);
    EXPECT_FLOAT_EQ(params.image_size[0], 864.0f);
  }
  for (const pixel_format refused : {pixel_format::BGRA_32F, pixel_format::RGBA32, pixel_format::Unknown}) {
    header.pixel_format = refused;
    kd::bridge::v210_params params;
    // 77 is none of the indices expected above, so a write to this field before the refusal would
    // show. The header still carries the last colour space of the loop above, which was accepted
    // with V210, so the pixel format alone causes the refusal.
    params.cs = 77;
    EXPECT_FALSE(kd::v210_uniforms(header, 864, 4, 1.0f, false, params)) << static_cast<int>(refused);
    EXPECT_EQ(params.cs, 77) << "nothing written";
  }
}

TEST(stereo_sbs_bridge, without_a_running_gpu_system_names_the_reason) {
  // The rest only makes sense with no resource system in this process, so the test stops here if
  // another test has left one running. The two texture handles are plain numbers with no texture
  // created for them.
  ASSERT_EQ(kavo::system::resource_system::ptr, nullptr);
  kd::StereoSbsBridge bridge;
  EXPECT_FALSE(bridge.convert(kavo::system::texture{0x02000001}, kavo::system::texture{0x02000002}));
  EXPECT_EQ(bridge.last_error, "Resource system unavailable");
  EXPECT_FALSE(bridge.shader);
}

}  // namespace
