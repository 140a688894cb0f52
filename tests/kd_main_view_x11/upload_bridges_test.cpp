// The main view's format bridges in KavoDisplay's own window: a V210 frame whose decode fails is
// dropped and the preview keeps its picture; closing the connection gives the P216 bridge's shader
// back, and the bridge builds it again on its next use.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KavoDisplayCommon/main_view/deferred_release.h"
#include "system/gpu/texture_desc.h"
#include "system/resources/resource_system.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {
using kavo::system::resource_system;
using kavo::system::texture;
using kd::test::main_view_app;
using kd::test::window_pixels;

// A sampled texture of `width` x `height` texels of `format`, each of its bytes `fill`.
texture filled_texture(int width, int height, uint32_t format, uint32_t texel_bytes, uint8_t fill) {
  // The cast comes first so that the whole product is computed in size_t and not in int. A 32 x
  // 144 texture of 4-byte texels, for example, takes 18432 bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * texel_bytes, fill);
  kavo::system::texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  desc.double_buffered = false;
  // The description only points into the local vector, which is destroyed when this function
  // returns, so it must not be kept for later use.
  desc.data = {bytes.data(), bytes.size()};
  return resource_system::ptr->new_texture(desc);
}

// Waits until the stream's frames of `width` from `first` + 3 on were processed.
kd::test::road_step shown(std::shared_ptr<uint64_t> first, uint32_t width) {
  // The start time travels as a shared pointer because the step list is built before the stream
  // starts, when the value is still 0. The condition reads it at each poll instead: with a first
  // frame at 100, it holds once a 256-wide header carries time 103 or later.
  return {"shown", [first, width](main_view_app& a) {
            const auto& h = a.main_view().processing.last_header;
            return h.width == width && h.time >= static_cast<double>(*first + 3);
          }};
}

TEST(main_view_upload_bridges, a_v210_frame_whose_decode_fails_is_dropped_and_the_picture_stays) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_v210_fail");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  kavo::test::log_capture log;
  const kd::test::wire_frame card = kd::test::v210_card_frame(256, 144);
  auto first = std::make_shared<uint64_t>(0);
  texture kept{};
  texture active_after{};
  int32_t dropped_before = 0, dropped_after = 0;
  std::vector<uint32_t> before;
  std::vector<uint32_t> leaked;
  window_pixels shot;
  auto failed_at = std::make_shared<int>(0);
  std::vector<kd::test::road_step> steps = {
      {"start", [&](main_view_app&) {
         // The snapshot has to precede the stream, since every texture missing from it counts as
         // made by this run.
         before = kd::test::live_textures();
         *first = sender.stream({card});
         return true;
       }},
      shown(first, 256),
      {"stop", [&](main_view_app&) {
         // An empty list replaces the card, and the pause after it lets the stream run out.
         // Otherwise a streamed frame could change the active texture or the drop count while the
         // next step compares them.
         sender.stream({});
         return true;
       }},
      kd::test::pause_for(std::chrono::milliseconds(1000)),  // the stream's clean-up done
      {"narrow words", [&](main_view_app& a) {
         kd::MainView& view = a.main_view();
         // Taken just before the bad frame, so the later comparison is with the very handle the
         // preview was showing.
         kept = view.processing.active_texture;
         dropped_before = view.counts.dropped_frames.load();
         // 32 words a row where a 256-pixel row needs 192: the bridge refuses to read past them.
         view.frame_uploaded(filled_texture(32, 144, texture::RGB10A2, 4, 0x40), card.header, false);
         // Both results are read in the same step as the upload, before another step can run.
         active_after = view.processing.active_texture;
         dropped_after = view.counts.dropped_frames.load();
         *failed_at = a.draws;
         return true;
       }},
      {"drawn", [&](main_view_app& a) {
         // Returning false keeps the step waiting. Four further draws must pass after the failed
         // upload, so the window is not read while it may still show a picture drawn before it.
         if (a.draws < *failed_at + 4) return false;
         shot = kd::test::read_main_window();
         return true;
       }},
  };
  main_view_app app;
  app.on_shutdown = [&](main_view_app&) {
    kd::test::settle_textures();
    leaked = kd::test::textures_added(before);
  };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");

  EXPECT_TRUE(kept);
  EXPECT_EQ(active_after, kept) << "the preview keeps the last decoded frame";
  EXPECT_EQ(dropped_after, dropped_before + 1);
  EXPECT_TRUE(log.contains("a 256 pixel wide frame needs 192 words a row, the input has 32")) << log.text();
  // An empty capture ends the test here, before a pixel is looked up. The fit scales by 640 / 256
  // = 2.5, so the patch corner lands at 240, 110 and the sample at 241, 111 lies one pixel inside
  // it.
  ASSERT_FALSE(shot.rgb.empty());
  // The card's white patch (card pixel 96, 36 of 256 x 144) still in the window, fitted 640 x 360 at y 20.
  EXPECT_LE(kd::test::channel_distance(shot.at(96 * 640 / 256 + 1, 20 + 36 * 360 / 144 + 1), 0xFFFFFF), 2);
  EXPECT_TRUE(leaked.empty()) << leaked.size() << " textures made during the run are still live";
}

TEST(main_view_upload_bridges, close_connection_gives_the_p216_shader_back_and_the_bridge_builds_it_again) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_p216_close");
  kd::test::temporary_home home(kd::test::road_config(stream));
  // A copy of the handle outlives the bridge's own field, so the shader can still be looked up
  // after the close has cleared that field.
  kavo::system::shader first_shader{};
  bool first_live = false, released = false, first_gone = false, second_built = false;
  kavo::system::texture_desc second_output{};
  std::vector<kd::test::road_step> steps = {
      kd::test::pause_for(std::chrono::milliseconds(200)),
      {"convert, close, convert", [&](main_view_app& a) {
         kd::MainView& view = a.main_view();
         kavo::network::image_header header;
         header.width = 8;
         header.height = 4;
         header.color_space = kavo::network::color_space::rec709;
         const texture input = filled_texture(8, 4, texture::RGBA8, 4, 0x80);
         texture out = view.bridges.rgb_to_p216_bridge.convert(input, header, 1.0f, false, true);
         first_shader = view.bridges.rgb_to_p216_bridge.shader;
         // The lookup must succeed before the close. Without this check, a shader that was never
         // built would also be missing afterwards and would pass for a released one.
         first_live = out && first_shader && resource_system::ptr->get_shader_data(first_shader) != nullptr;
         kd::queue_release(out);
         view.close_connection();
         released = !view.bridges.rgb_to_p216_bridge.shader;
         first_gone = resource_system::ptr->get_shader_data(first_shader) == nullptr;
         out = view.bridges.rgb_to_p216_bridge.convert(input, header, 1.0f, false, true);
         second_built = out && view.bridges.rgb_to_p216_bridge.shader;
         // The description is read before the texture is queued for release. If the second
         // conversion fails, second_output keeps its initial values.
         if (out) resource_system::ptr->get_texture_desc(out, second_output);
         kd::queue_release(out);
         kd::queue_release(input);
         return true;
       }},
  };
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps), "");
  EXPECT_TRUE(first_live);
  EXPECT_TRUE(released) << "the bridge holds no shader after the close";
  EXPECT_TRUE(first_gone) << "the shader was given back, not just forgotten";
  EXPECT_TRUE(second_built);
  EXPECT_EQ(second_output.width, 8);
  // The 4 rows of luma are followed by 4 rows of chroma, because P216 halves the chroma across but
  // not down: 4 x 2 = 8.
  EXPECT_EQ(second_output.height, 8) << "Y above the interleaved chroma";
  EXPECT_EQ(second_output.pixel_format, texture::R16);
}

}  // namespace
