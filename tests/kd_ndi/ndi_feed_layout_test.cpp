// What the NDI feed makes of a processed picture before any pixel moves: layouts, fitted scale,
// colour metadata, frame rates and the read-back limit.
#include <gtest/gtest.h>

#include <cmath>

#include "KavoDisplayCommon/ndi/ndi_feed_layout.h"
#include "platform/ndi/ndi_lib.h"
#include "tests/support/log_capture.h"

namespace ndi_feed_layout_cases {

using kavo::network::color_space;
using kavo::network::fps;
using kavo::network::image_header;
using kavo::network::signal_eotf;
using kd::ndi_image_fmt;

TEST(ndi_feed_layout, each_format_goes_out_with_its_fourcc_size_and_stride) {
  struct row {
    ndi_image_fmt fmt;
    int texture_w, texture_h;  // the bridge output for a 1920 x 1080 picture at scale 1
    NDIlib_FourCC_video_type_e fourcc;
    int xres, yres, stride;
  };
  // The stride is the texture width times the bytes per texel. A UYVY texel holds two pixels in 4
  // bytes, so 960 x 4 = 3840 for 1920 pixels. P216 has 2 bytes per texel, 1920 x 2 = 3840, and
  // half of its 2160 rows are chroma, which leaves a yres of 1080.
  const row rows[] = {
      {ndi_image_fmt::bgra, 1920, 1080, NDIlib_FourCC_video_type_BGRA, 1920, 1080, 7680},
      {ndi_image_fmt::uyvy, 960, 1080, NDIlib_FourCC_video_type_UYVY, 1920, 1080, 3840},
      {ndi_image_fmt::p216, 1920, 2160, NDIlib_FourCC_video_type_P216, 1920, 1080, 3840},
  };
  for (const row& r : rows) {
    const kd::ndi_frame_layout layout = kd::ndi_layout_of(r.fmt, r.texture_w, r.texture_h);
    EXPECT_EQ(layout.fourcc, r.fourcc);
    EXPECT_EQ(layout.xres, r.xres);
    EXPECT_EQ(layout.yres, r.yres);
    EXPECT_EQ(layout.line_stride, r.stride);
    // The factors go the other way, from picture to texture, and must agree with the layout: UYVY
    // halves the width to 960 and P216 doubles the height to 2160.
    const kd::ndi_size_factors f = kd::ndi_size_factors_of(r.fmt);
    EXPECT_EQ(r.texture_w, static_cast<int>(1920 * f.fx));
    EXPECT_EQ(r.texture_h, static_cast<int>(1080 * f.fy));
  }
}

TEST(ndi_feed_layout, a_picture_too_large_for_the_gpu_is_scaled_to_fit) {
  EXPECT_FLOAT_EQ(kd::ndi_fitted_scale(1.0f, 1920, 1080, ndi_image_fmt::p216), 1.0f);
  // P216 doubles the height: 8192 x 8192 needs 16384 rows, two more than fit.
  EXPECT_NEAR(kd::ndi_fitted_scale(1.0f, 8192, 8192, ndi_image_fmt::p216), 16382.0 / 16384.0, 1e-6);
  // The requested 0.5 would still give 20000 columns, so the limit decides. The result is about
  // 0.41 of the source size and replaces the request; it is not multiplied with it.
  EXPECT_NEAR(kd::ndi_fitted_scale(0.5f, 40000, 100, ndi_image_fmt::bgra), 16382.0 / 40000.0, 1e-6);

  kavo::test::log_capture log;
  // NaN fails every ordered comparison and infinity is greater than 0, so a plain test for zero or
  // less would let both through.
  const float unusable[] = {0.0f, -1.0f, NAN, INFINITY};
  for (float s : unusable) EXPECT_EQ(kd::ndi_usable_scaling(s), 1.0f);
  EXPECT_EQ(kd::ndi_usable_scaling(0.5f), 0.5f);
  // Four unusable values leave a single log line.
  EXPECT_EQ(log.count("NDI scaling is not a positive number"), 1u) << log.text();
}

TEST(ndi_feed_layout, the_colour_metadata_follows_the_transfer_before_the_colour_space) {
  struct row {
    signal_eotf eotf;
    color_space space;
    const char* text;
  };
  // PQ and HLG settle all three fields as BT.2100 whatever the colour space says. With the other
  // transfers here the transfer field reads bt_709, even for Gamma22 and Bt2020, and the colour
  // space picks matrix and primaries, with unknown treated as BT.601. The trailing space is part
  // of the compared text.
  const row rows[] = {
      {signal_eotf::St2084, color_space::ccir601,
       "<ndi_color_info transfer=\"bt_2100_pq\" matrix=\"bt_2100\" primaries=\"bt_2100\" /> "},
      {signal_eotf::Hlg, color_space::rec709,
       "<ndi_color_info transfer=\"bt_2100_hlg\" matrix=\"bt_2100\" primaries=\"bt_2100\" /> "},
      {signal_eotf::Bt709, color_space::unknown,
       "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_601\" primaries=\"bt_601\" /> "},
      {signal_eotf::Bt709, color_space::ccir601,
       "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_601\" primaries=\"bt_601\" /> "},
      {signal_eotf::Gamma22, color_space::rec709,
       "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_709\" primaries=\"bt_709\" /> "},
      {signal_eotf::Bt2020, color_space::rec2020,
       "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_2020\" primaries=\"bt_2020\" /> "},
  };
  for (const row& r : rows) EXPECT_STREQ(kd::ndi_color_metadata(r.eotf, r.space), r.text);
}

TEST(ndi_feed_layout, frame_rates_come_from_the_header_or_the_override) {
  struct row {
    int32_t header_fps;
    bool override_on;
    int32_t override_val;
    int n, d;
    double fps_value = 0.0;
  };
  // The rate is n / d, so 30000 / 1200 is 25 and 30000 / 1250 is the fallback of 24. The override
  // value counts when the override is on or when the header has no rate; in the first row it is
  // off, and the 3 is ignored. A header with its own rate is scaled by 1000, 47.952 becoming 47952
  // / 1000, unless that rate is 0.
  const row rows[] = {
      {static_cast<int32_t>(fps::fps_25), false, 3, 30000, 1200},
      {static_cast<int32_t>(fps::fps_23_98), false, 3, 24000, 1001},
      {static_cast<int32_t>(fps::fps_25), true, 8, 60000, 1000},
      {static_cast<int32_t>(fps::fps_none), false, 5, 30000, 1000},  // no rate: the override value
      {static_cast<int32_t>(fps::fps_none), false, 10, 30000, 1250},  // fps_max: 24
      {static_cast<int32_t>(fps::fps_none), false, 99, 30000, 1250},
      {static_cast<int32_t>(fps::fps_none), false, -1, 30000, 1250},
      {99, false, 3, 30000, 1250},
      {static_cast<int32_t>(fps::fps_25), true, 0, 30000, 1250},      // an override of none: 24, not 0
      {static_cast<int32_t>(fps::fps_none), false, 0, 30000, 1250},
      {static_cast<int32_t>(fps::fps_override), false, 3, 47952, 1000, 47.952},  // the header's own rate
      {static_cast<int32_t>(fps::fps_override), false, 3, 30000, 1250},
  };
  kavo::test::log_capture log;
  for (const row& r : rows) {
    image_header h{};
    h.fps = static_cast<fps>(r.header_fps);
    h.fps_value = r.fps_value;
    const auto [n, d] = kd::ndi_frame_rate(h, r.override_on, r.override_val);
    EXPECT_EQ(n, r.n) << r.header_fps << " " << r.override_val;
    EXPECT_EQ(d, r.d) << r.header_fps << " " << r.override_val;
  }
  // Several rows fall back to 24, yet each message may appear just once over the whole loop.
  EXPECT_EQ(log.count("NDI frame rate index out of range"), 1u) << log.text();
  EXPECT_EQ(log.count("NDI frame rate is 0"), 1u) << log.text();
}

TEST(ndi_feed_layout, the_read_back_limit_covers_the_video_delay) {
  struct row {
    int32_t delay_ms;
    fps rate;
    double fps_value;
    size_t limit;
  };
  // Without a delay the limit is 2. With one it is the delay in frames, rounded up, plus 4: 500 ms
  // at 29.97 is 14.985 frames, so 15 + 4 = 19. The 100 ms row guards the rounding, since a product
  // a hair above 3 would round up to 4 and give 8.
  const row rows[] = {
      {0, fps::fps_60, 0, 2},
      {500, fps::fps_60, 0, 34},
      {500, fps::fps_29_97, 0, 19},
      {100, fps::fps_30, 0, 7},  // exactly 3 frames of delay
      {500, fps::fps_override, 50.0, 29},
      {500, fps::fps_none, 0, 16},  // no usable rate: 24
      {500, fps::fps_max, 0, 16},
      {3000, fps::fps_60, 0, 184},
  };
  for (const row& r : rows) {
    image_header h{};
    h.fps = r.rate;
    h.fps_value = r.fps_value;
    EXPECT_EQ(kd::ndi_readback_limit(r.delay_ms, h), r.limit) << r.delay_ms << " ms";
  }
}

}  // namespace ndi_feed_layout_cases
