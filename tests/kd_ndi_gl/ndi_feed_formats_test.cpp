// What the NDI feed sends: for each signal_fmt, the bridge's output byte for byte with its FourCC,
// size, stride, rate and colour metadata; a picture too large for the bridge's output scaled to fit
// with one warning; and the CPU way to P216 with even and odd widths.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KavoDisplayCommon/bridges/cpu_color_convert.h"
#include "KavoDisplayCommon/bridges/rgb10_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_p216_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_uyvy_bridge.h"
#include "platform/ndi/frame_extent.h"
#include "tests/kd_ndi_gl/ndi_feed_rig.h"
#include "tests/support/wait_until.h"

namespace ndi_feed_formats {
using kavo::network::color_space;
using kavo::network::signal_eotf;
using kavo::test::bridge_gpu;
using kd::ndi_gl::ndi_header;
namespace recorder = kd::ndi_gl::recorder;
using kd::ndi_gl::texture;

constexpr const char* pq_metadata = "<ndi_color_info transfer=\"bt_2100_pq\" matrix=\"bt_2100\" primaries=\"bt_2100\" /> ";
constexpr const char* hlg_metadata =
    "<ndi_color_info transfer=\"bt_2100_hlg\" matrix=\"bt_2100\" primaries=\"bt_2100\" /> ";
constexpr const char* rec709_metadata = "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_709\" primaries=\"bt_709\" /> ";
constexpr const char* rec601_metadata = "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_601\" primaries=\"bt_601\" /> ";

// A bridge output's level 0 as bytes, rows from row 0: 8-bit RGBA texels, or 16-bit samples of R16.
std::vector<uint8_t> texture_bytes(texture t) {
  if (bridge_gpu::desc_of(t).pixel_format == texture::R16) {
    const auto samples = bridge_gpu::read<uint16_t>(t, GL_RED, GL_UNSIGNED_SHORT, 1);
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
  }
  return bridge_gpu::read<uint8_t>(t, GL_RGBA, GL_UNSIGNED_BYTE, 4);
}

// The first byte where two payloads differ, or -1.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

class ndi_feed_formats : public kd::ndi_gl::feed_rig {};

struct layout_row {
  int32_t signal_fmt;
  const char* fourcc;
  int xres, yres, stride;
  size_t bytes;
  signal_eotf eotf;
  color_space space;
  const char* metadata;  // PQ names bt_2100 whatever the colour space says
};
const layout_row layout_rows[] = {
    {0, "BGRA", 1920, 1080, 7680, 8'294'400, signal_eotf::St2084, color_space::rec709, pq_metadata},
    {1, "UYVY", 1920, 1080, 3840, 4'147'200, signal_eotf::Bt709, color_space::rec709, rec709_metadata},
    {2, "P216", 1920, 1080, 3840, 8'294'400, signal_eotf::Bt709, color_space::unknown, rec601_metadata},
};

TEST_F(ndi_feed_formats, each_signal_fmt_sends_the_bridge_output_byte_for_byte_at_1080p) {
  start_ndi();
  recorder::set_capture({.checksums = false, .contents = true});
  view.settings.ndi_scaling = 1.0f;
  view.settings.apply_ndi_settings = false;  // the raw upload: blue in its first channel
  kd::Rgb10Bridge bgra;
  kd::RgbToUYVYBridge uyvy;
  kd::RgbToP216Bridge p216;
  for (const layout_row& row : layout_rows) {
    SCOPED_TRACE(row.fourcc);
    view.settings.signal_fmt = row.signal_fmt;
    const auto header = ndi_header(row.eotf, row.space);
    const texture input = picture(1920, 1080);
    texture direct{};
    const uint64_t sent_before = video_sends();
    ASSERT_TRUE(feed(input, header, [&] {
      // The same conversion beside the feed's, read back straight from its texture.
      if (row.signal_fmt == 0) direct = bgra.convert(input, header, 1.0f, false, true);
      if (row.signal_fmt == 1) direct = uyvy.convert(input, header, 1.0f, false, true);
      if (row.signal_fmt == 2) direct = p216.convert(input, header, 1.0f, false, true);
    }));
    ASSERT_TRUE(direct);
    const std::vector<uint8_t> expected = texture_bytes(direct);
    bridge_gpu::release(direct);
    ASSERT_TRUE(frames_until([&] { return video_sends() == sent_before + 1; })) << gpu.log.text();

    const recorder::video_send sent = recorder::video_sends().back();
    EXPECT_EQ(kavo::platform::ndi::fourcc_text(sent.fourcc), row.fourcc);
    EXPECT_EQ(sent.xres, row.xres);
    EXPECT_EQ(sent.yres, row.yres);
    EXPECT_EQ(sent.line_stride_in_bytes, row.stride);
    EXPECT_EQ(sent.extent_bytes, row.bytes);
    EXPECT_EQ(expected.size(), row.bytes);
    EXPECT_EQ(first_difference(sent.pixels, expected), -1) << "payload and bridge output differ from this byte on";
    EXPECT_EQ(sent.frame_rate_N, 30000);
    EXPECT_EQ(sent.frame_rate_D, 1200);
    EXPECT_EQ(sent.frame_format_type, 1) << "progressive";
    EXPECT_EQ(sent.picture_aspect_ratio, 0.0f);
    EXPECT_TRUE(sent.timecode_synthesized);
    EXPECT_EQ(sent.timestamp, 0);
    EXPECT_TRUE(sent.has_metadata);
    EXPECT_EQ(sent.metadata, row.metadata);
  }
  EXPECT_EQ(recorder::counts().refused_calls, 0u) << recorder::last_refusal();
  expect_back_at_baseline();
}

// 8192 x 8192 makes a P216 output of 8192 x 16384, past the largest side of 16382: the scale becomes
// 16382 / 16384, said once however many such pictures come.
TEST_F(ndi_feed_formats, an_8k_square_p216_picture_is_scaled_to_fit_and_said_once) {
  start_ndi();
  view.settings.signal_fmt = 2;
  view.settings.ndi_scaling = 1.0f;
  const texture input = picture(8192, 8192);
  ASSERT_GT(kavo::system::resource_system::ptr->add_ref(input), 0) << "the second picture is the same texture";
  const auto header = ndi_header(signal_eotf::Bt709, color_space::rec709);
  for (uint64_t frame = 1; frame <= 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(feed(input, header));
    ASSERT_TRUE(frames_until([&] { return video_sends() == frame; }, std::chrono::seconds(120))) << gpu.log.text();
    const recorder::video_send sent = recorder::video_sends().back();
    EXPECT_EQ(kavo::platform::ndi::fourcc_text(sent.fourcc), "P216");
    EXPECT_EQ(sent.xres, 8191);  // 8192 x 16382 / 16384
    EXPECT_EQ(sent.yres, 8191);
    EXPECT_EQ(sent.line_stride_in_bytes, 8191 * 2);
  }
  EXPECT_TRUE(view.ndi.size_warned);
  EXPECT_EQ(gpu.log.count("exceeds the max texture size"), 1u) << gpu.log.text();
  EXPECT_TRUE(gpu.log.contains("NDI output 8192x8192 exceeds the max texture size, reducing NDI scaling from 1 to 0.9998779"))
      << gpu.log.text();
  expect_back_at_baseline();
}

// The frame link's 10-bit words (blue in bits 0-9), each pixel different.
std::vector<uint32_t> rgb10_words(unsigned width, unsigned height) {
  std::vector<uint32_t> words(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t r = (i * 37) & 0x3FF, g = (i * 91 + 200) & 0x3FF, b = (1023 - i * 13) & 0x3FF;
    words[i] = r << 20 | g << 10 | b;
  }
  return words;
}

struct cpu_row {
  unsigned width, height;
};
const cpu_row cpu_rows[] = {{64, 4}, {33, 3}};  // an odd width ends each row with a single pixel

TEST_F(ndi_feed_formats, the_cpu_p216_way_sends_w_by_h_with_a_stride_of_w_times_2_for_even_and_odd_widths) {
  start_ndi();
  recorder::set_capture({.checksums = false, .contents = true});
  view.settings.signal_fmt = 2;
  view.ndi.ndi_eotf = static_cast<int32_t>(signal_eotf::Hlg);
  for (const cpu_row& row : cpu_rows) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
    const std::vector<uint32_t> words = rgb10_words(row.width, row.height);
    // The feed's buffer holds w x h x 4 bytes: the conversion must write nothing past them, which a
    // guard band behind them shows in every build.
    const size_t bytes = static_cast<size_t>(row.width) * row.height * 4;
    std::vector<uint8_t> expected(bytes + 64, 0xA5);
    kd::rgb10_to_p216(words.data(), expected.data(), row.width, row.height, 2);
    ASSERT_EQ(std::count(expected.begin() + static_cast<long>(bytes), expected.end(), 0xA5), 64);
    expected.resize(bytes);

    kd::frame_data frame;
    frame.data = kavo::system::memory_pool::ptr->alloc(words.size() * 4, "test frame");
    std::memcpy(frame.data.data, words.data(), words.size() * 4);
    frame.header.width = row.width;
    frame.header.height = row.height;
    frame.header.fps = kavo::network::fps::fps_25;
    frame.header.color_space = color_space::rec2020;
    const uint64_t sent_before = video_sends();
    view.send_cpu_frame_to_ndi(frame);
    kd::release_frame_memory(frame);
    ASSERT_TRUE(kavo::test::wait_until([&] { return video_sends() == sent_before + 1; }));

    const recorder::video_send sent = recorder::video_sends().back();
    EXPECT_EQ(kavo::platform::ndi::fourcc_text(sent.fourcc), "P216");
    EXPECT_EQ(sent.xres, static_cast<int>(row.width));
    EXPECT_EQ(sent.yres, static_cast<int>(row.height));
    EXPECT_EQ(sent.line_stride_in_bytes, static_cast<int>(row.width * 2));
    EXPECT_EQ(sent.extent_bytes, expected.size());
    EXPECT_EQ(first_difference(sent.pixels, expected), -1);
    EXPECT_EQ(sent.metadata, hlg_metadata) << "the view's ndi_eotf, not the header's";
    EXPECT_EQ(sent.frame_rate_N, 30000);
  }
  EXPECT_EQ(recorder::counts().refused_calls, 0u) << recorder::last_refusal();
  expect_back_at_baseline();
}

// A payload shorter than its header says (a frame from outside) is not read past its end.
TEST_F(ndi_feed_formats, the_cpu_p216_way_sends_nothing_for_a_payload_shorter_than_its_header) {
  start_ndi();
  view.settings.signal_fmt = 2;
  kd::frame_data frame;
  frame.data = kavo::system::memory_pool::ptr->alloc(64 * 4 * 4 - 4, "short frame");
  std::memset(frame.data.data, 0, frame.data.size);
  frame.header.width = 64;
  frame.header.height = 4;
  view.send_cpu_frame_to_ndi(frame);
  kd::release_frame_memory(frame);
  ASSERT_TRUE(run_frames(3));
  EXPECT_EQ(video_sends(), 0u);
  EXPECT_EQ(view.ndi.output.video_queue_length(), 0u);
  expect_back_at_baseline();
}

}  // namespace ndi_feed_formats
