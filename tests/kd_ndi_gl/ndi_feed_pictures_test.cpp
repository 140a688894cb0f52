// Which picture the display processing hands the NDI feed: with the NDI settings applied, the image
// pass's picture (gain and view mode, no display profile), whether or not a display pass follows it;
// without them, the frame as uploaded. The pictures the view keeps stay valid after the feed has
// given its own reference back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KavoDisplayCommon/bridges/rgb10_bridge.h"
#include "color/icc/builtin_profile_bytes.h"
#include "tests/kd_ndi_gl/ndi_feed_rig.h"
#include "tests/support/ui_viewport.h"

namespace ndi_feed_pictures {
using kavo::network::color_space;
using kavo::network::signal_eotf;
using kavo::system::resource_system;
using kd::ndi_gl::ndi_header;
using kd::ndi_gl::texture;
namespace recorder = kd::ndi_gl::recorder;

constexpr int width = 320;
constexpr int height = 180;

class ndi_feed_pictures : public kd::ndi_gl::feed_rig {
 protected:
  void SetUp() override {
    feed_rig::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(view.processing.frame_display.init());
    view.connection.connected = true;
    view.settings.signal_fmt = 0;
    view.settings.ndi_scaling = 1.0f;
    view.settings.gain = 2.0f;
    start_ndi();
    recorder::set_capture({.checksums = false, .contents = true});
  }

  // The display profile whose transform the display pass applies, or none.
  void use_display_profile(bool on) {
    view.settings.use_icc = on;
    if (!on || view.icc.icc_lut) return;
    view.update_icc(kavo::fbvector<uint8_t>(kavo::color::P3D65_icc, kavo::color::P3D65_icc + kavo::color::P3D65_icc_len));
    view.update_icc();
    ASSERT_TRUE(view.icc.icc_lut) << gpu.log.text();
  }

  // One uploaded frame through the display processing; what the feed sent, and the bridge's own
  // conversion of the picture `kept` names once the passes ran (the uploaded frame or the display
  // pass's picture).
  struct processed {
    std::vector<uint8_t> sent;
    std::vector<uint8_t> of_kept;
  };
  enum class kept_picture { uploaded, displayed };
  processed process_one(kept_picture kept) {
    processed out;
    const auto header = ndi_header(signal_eotf::Bt709, color_space::rec709);
    const uint64_t sent_before = video_sends();
    texture converted{};
    EXPECT_TRUE(gpu.in_frame([&] {
      view.frame_uploaded(picture(width, height), header, false);
      view.run_display_processing();
      const texture source = kept == kept_picture::uploaded ? view.processing.active_texture
                                                            : view.processing.frame_display.display_output;
      // The upload holds blue in its first channel, the processed pictures are RGB.
      converted = bridge.convert(source, header, 1.0f, false, kept == kept_picture::uploaded);
    }));
    EXPECT_TRUE(frames_until([&] { return video_sends() == sent_before + 1; })) << gpu.log.text();
    if (converted) {
      out.of_kept = kavo::test::bridge_gpu::read<uint8_t>(converted, GL_RGBA, GL_UNSIGNED_BYTE, 4);
      kavo::test::bridge_gpu::release(converted);
    }
    out.sent = recorder::video_sends().back().pixels;
    return out;
  }

  void expect_kept_pictures_valid() {
    EXPECT_TRUE(resource_system::ptr->texture_is_valid(view.processing.active_texture));
    EXPECT_TRUE(resource_system::ptr->texture_is_valid(view.processing.frame_display.display_output));
  }

  kavo::test::ui_viewport viewport{width, height};
  kd::Rgb10Bridge bridge;
};

TEST_F(ndi_feed_pictures, the_feed_gets_the_image_pass_picture_or_the_upload_and_the_view_keeps_its_own) {
  struct row {
    const char* name;
    bool apply_ndi_settings;
    bool display_profile;
  };
  const row rows[] = {{"settings applied, no display pass", true, false},
                      {"settings applied, display pass", true, true},
                      {"the upload as it came", false, true}};
  std::vector<std::vector<uint8_t>> sent;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    view.settings.apply_ndi_settings = r.apply_ndi_settings;
    use_display_profile(r.display_profile);
    const bool image_pass_only = r.apply_ndi_settings && !r.display_profile;
    const processed p = process_one(r.apply_ndi_settings ? kept_picture::displayed : kept_picture::uploaded);
    ASSERT_EQ(p.sent.size(), static_cast<size_t>(width) * height * 4);
    if (image_pass_only || !r.apply_ndi_settings) {
      EXPECT_EQ(p.sent, p.of_kept) << "the feed sends the picture the view keeps";
    } else {
      EXPECT_NE(p.sent, p.of_kept) << "the display profile stays out of the NDI picture";
    }
    expect_kept_pictures_valid();
    sent.push_back(p.sent);
  }
  EXPECT_EQ(sent[0], sent[1]) << "the image pass's picture, with or without a display pass after it";
  EXPECT_NE(sent[0], sent[2]) << "the gain is in the processed picture only";
  EXPECT_EQ(recorder::counts().refused_calls, 0u) << recorder::last_refusal();
}

// A setting changed while the picture stands still runs the display processing again on the last frame:
// the window shows the change, and NDI, which had that frame already, gets nothing more. The next new
// frame goes out as the second send.
TEST_F(ndi_feed_pictures, a_reprocessed_frame_is_not_sent_again) {
  view.settings.apply_ndi_settings = true;
  use_display_profile(false);
  const auto header = [](double time) { return ndi_header(signal_eotf::Bt709, color_space::rec709, time); };
  ASSERT_TRUE(gpu.in_frame([&] {
    view.frame_uploaded(picture(width, height), header(1), false);
    view.run_display_processing();
  }));
  ASSERT_TRUE(frames_until([&] { return video_sends() == 1; })) << gpu.log.text();
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(gpu.in_frame([&] {
      view.settings.gain = 1.5f + static_cast<float>(n);
      view.reprocess_last_frame();
    }));
  }
  ASSERT_TRUE(gpu.in_frame([&] {
    view.frame_uploaded(picture(width, height), header(2), false);
    view.run_display_processing();
  }));
  ASSERT_TRUE(frames_until([&] { return gpu.log.count("Downloaded 2 ") == 1; })) << gpu.log.text();
  ASSERT_TRUE(frames_until([&] { return video_sends() >= 2; })) << gpu.log.text();
  ASSERT_TRUE(run_frames(3));
  EXPECT_EQ(gpu.log.count("Downloading 1 "), 1u) << gpu.log.text();
  EXPECT_EQ(gpu.log.count("Dropped NDI out frame"), 0u) << gpu.log.text();
  EXPECT_EQ(video_sends(), 2u);
  expect_kept_pictures_valid();
}

// The view shows the picture at a quarter of the frame's size. While the feed sends the processed
// picture the passes keep the frame's every texel; once it sends the upload as it came, they run at
// the view's size again.
TEST_F(ndi_feed_pictures, the_feed_of_the_processed_picture_keeps_the_passes_at_the_frames_size) {
  view.processing.frame_display.shown_size = {width / 4, height / 4};
  use_display_profile(false);
  for (const bool apply : {true, false}) {
    SCOPED_TRACE(apply ? "settings applied" : "the upload as it came");
    view.settings.apply_ndi_settings = apply;
    const processed p = process_one(apply ? kept_picture::displayed : kept_picture::uploaded);
    ASSERT_EQ(p.sent.size(), static_cast<size_t>(width) * height * 4);
    EXPECT_EQ(p.sent, p.of_kept) << "the feed sends the picture the view keeps, or the upload";
    kavo::system::texture_desc desc;
    ASSERT_TRUE(resource_system::ptr->get_texture_desc(view.processing.frame_display.display_output, desc));
    EXPECT_EQ(desc.width, apply ? width : width / 4);
    EXPECT_EQ(desc.height, apply ? height : height / 4);
  }
  EXPECT_EQ(recorder::counts().refused_calls, 0u) << recorder::last_refusal();
}

}  // namespace ndi_feed_pictures
