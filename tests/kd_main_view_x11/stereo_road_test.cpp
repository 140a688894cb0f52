// Stereo frames on the display road: a pair (8-bit, or V210 decoded eye by eye) shows side by side with
// the left eye on the left, a lone eye shows as a mono frame, eyes of different sizes are never joined;
// and a close while uploads and a half-joined pair are in flight gives every buffer and texture back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KavoDisplay/main_entry.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {
using kavo::network::frame_flags;
using kavo::network::to_bits;
using kd::test::main_view_app;
using kd::test::wire_frame;
using kd::test::window_pixels;

wire_frame as_eye(wire_frame frame, frame_flags which) {
  // Overwrites the whole flags field, so flags the frame had before are lost.
  frame.header.flags = to_bits(which);
  frame.header.pair_id = 1;  // replaced by the sender's running pair id
  return frame;
}

wire_frame eye(frame_flags which, uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  return as_eye(kd::test::flat_frame(width, height, r, g, b), which);
}

// Waits until a frame of `width` sent at or after `first` + 3 was processed, then 3 more draws, and
// takes the window.
kd::test::road_step shot_of(std::string name, std::shared_ptr<uint64_t> first, uint32_t width, window_pixels& shot) {
  // Holds the draw at which the wanted frame was first seen, -1 until then; shared so that it
  // lasts from call to call.
  auto seen_at = std::make_shared<int>(-1);
  return {std::move(name), [first, width, seen_at, &shot](main_view_app& a) {
            const auto& h = a.main_view().processing.last_header;
            if (*seen_at < 0) {
              // The table is built before anything is sent, so first is a pointer read at each
              // call; a plain number would still be 0. With 40 as the first time, a frame from 43
              // on counts. The width keeps out frames of the stream before, which may still be on
              // the road.
              if (h.width == width && h.time >= static_cast<double>(*first + 3)) *seen_at = a.draws;
              return false;
            }
            // Seen at draw 100, the window is read at draw 103 at the earliest, so the frame has
            // had time to reach the screen.
            if (a.draws < *seen_at + 3) return false;
            shot = kd::test::read_main_window();
            return true;
          }};
}

TEST(main_view_stereo_road, a_pair_shows_side_by_side_and_a_lone_eye_as_mono) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_stereo");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  window_pixels pair_shot, lone_shot, v210_shot;
  bool joined_header = false;
  bool uneven_joined = false;
  std::vector<uint32_t> before;
  std::vector<uint32_t> leaked;
  bool whole = false;
  auto first = std::make_shared<uint64_t>(0);
  std::vector<kd::test::road_step> steps = {
      {"start", [&](main_view_app&) {
         // Listed in the first step, when the app is already running, so textures made before it
         // are not taken for leaks.
         before = kd::test::live_textures();
         *first = sender.stream({eye(frame_flags::stereo_left, 64, 36, 200, 40, 40),
                                 eye(frame_flags::stereo_right, 64, 36, 40, 40, 200)});
         return true;
       }},
      shot_of("pair", first, 128, pair_shot),
      {"lone eye", [&](main_view_app& a) {
         // Read before the next stream starts, because later frames overwrite last_header and a
         // lone eye would then be judged in place of the pair.
         joined_header = (a.main_view().processing.last_header.flags & to_bits(frame_flags::stereo_sbs)) != 0;
         *first = sender.stream({eye(frame_flags::stereo_left, 64, 36, 40, 200, 40)});
         return true;
       }},
      shot_of("lone", first, 64, lone_shot),
      {"uneven eyes", [&](main_view_app&) {
         *first = sender.stream({eye(frame_flags::stereo_left, 64, 36, 200, 200, 40),
                                 eye(frame_flags::stereo_right, 32, 36, 40, 200, 200)});
         return true;
       }},
      {"uneven shown", [&](main_view_app& a) {
         const auto& h = a.main_view().processing.last_header;
         // Joined, these eyes would be 64 + 32 = 96 wide, a width no other stream of this test
         // has. Each call looks, and the step goes on until time first + 10, so several pairs get
         // the chance to be joined wrongly.
         if (h.width == 96) uneven_joined = true;
         return h.time >= static_cast<double>(*first + 10);
       }},
      // V210 eyes are decoded each on its own before the join; 56 pixels end inside a 48-pixel group.
      {"V210 pair", [&](main_view_app&) {
         *first = sender.stream({as_eye(kd::test::v210_flat_frame(56, 36, 803, 161, 161), frame_flags::stereo_left),
                                 as_eye(kd::test::v210_flat_frame(56, 36, 161, 161, 803), frame_flags::stereo_right)});
         return true;
       }},
      shot_of("V210 pair shown", first, 112, v210_shot),
  };
  main_view_app app;
  app.on_shutdown = [&](main_view_app& a) {
    // The textures are settled before they are listed. The hook only stores what it finds; the
    // expectations follow once the run is over.
    kd::test::settle_textures();
    leaked = kd::test::textures_added(before);
    whole = kd::test::pools_whole(a.main_view());
  };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");

  ASSERT_FALSE(pair_shot.rgb.empty());
  kd::test::save_png(pair_shot, home.screenshot_path("main_view_stereo_pair"));
  EXPECT_TRUE(joined_header);
  // 128 x 36 fitted into the window: left half red, right half blue.
  const int y = pair_shot.height / 2;
  // A quarter and three quarters of the width lie in the middle of the two halves, away from the
  // seam where scaling may mix the colours. 0xC82828 is 200, 40, 40, the left eye as sent; a
  // distance of up to 2 leaves room for rounding.
  EXPECT_LE(kd::test::channel_distance(pair_shot.at(pair_shot.width / 4, y), 0xC82828), 2) << "left eye left";
  EXPECT_LE(kd::test::channel_distance(pair_shot.at(pair_shot.width * 3 / 4, y), 0x2828C8), 2) << "right eye right";
  ASSERT_FALSE(lone_shot.rgb.empty());
  // Both points have to be green: a lone eye shown as half of a pair would fail at one of them.
  EXPECT_LE(kd::test::channel_distance(lone_shot.at(lone_shot.width / 4, lone_shot.height / 2), 0x28C828), 2);
  EXPECT_LE(kd::test::channel_distance(lone_shot.at(lone_shot.width * 3 / 4, lone_shot.height / 2), 0x28C828), 2);
  EXPECT_FALSE(uneven_joined);
  ASSERT_FALSE(v210_shot.rgb.empty());
  kd::test::save_png(v210_shot, home.screenshot_path("main_view_stereo_v210_pair"));
  // 803 and 161 of 1023 show as 200 and 40.
  const int vy = v210_shot.height / 2;
  // 803 * 255 / 1023 is 200.2 and 161 * 255 / 1023 is 40.1, so the colours expected are those of
  // the 8-bit pair.
  EXPECT_LE(kd::test::channel_distance(v210_shot.at(v210_shot.width / 4, vy), 0xC82828), 2) << "V210 left eye left";
  EXPECT_LE(kd::test::channel_distance(v210_shot.at(v210_shot.width * 3 / 4, vy), 0x2828C8), 2) << "V210 right eye right";
  EXPECT_TRUE(whole);
  EXPECT_TRUE(leaked.empty()) << leaked.size() << " textures made during the run are still live";
}

TEST(main_view_stereo_road, a_close_with_uploads_and_a_half_joined_pair_in_flight_gives_everything_back) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_stereo_close");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  std::vector<uint32_t> before;
  std::vector<uint32_t> leaked;
  bool whole = false;
  bool eye_waiting_at_close = false;
  auto first = std::make_shared<uint64_t>(0);
  std::vector<kd::test::road_step> steps = {
      {"start", [&](main_view_app&) {
         before = kd::test::live_textures();
         // Eyes of 640 x 360 every 10 ms: uploads are always under way.
         *first = sender.stream({eye(frame_flags::stereo_left, 640, 360, 200, 40, 40),
                                 eye(frame_flags::stereo_right, 640, 360, 40, 40, 200)},
                                std::chrono::milliseconds(10));
         return true;
       }},
      {"flowing",
       [&](main_view_app& a) { return a.main_view().processing.last_header.time >= static_cast<double>(*first + 10); }},
      {"an eye waiting", [&](main_view_app& a) {
         // The step is tried again until a call finds one eye waiting for its partner. It has to
         // stay the last step, as a later one would give the partner time to arrive before the
         // close.
         eye_waiting_at_close = a.main_view().snapshot_queue().eye_waiting();
         return eye_waiting_at_close;
       }},
  };
  main_view_app app;
  app.on_shutdown = [&](main_view_app& a) {
    kd::test::settle_textures();
    leaked = kd::test::textures_added(before);
    whole = kd::test::pools_whole(a.main_view());
  };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");
  // Without a waiting eye the two checks below could pass without having tried the case the test
  // is about.
  EXPECT_TRUE(eye_waiting_at_close);
  EXPECT_TRUE(whole);
  EXPECT_TRUE(leaked.empty()) << leaked.size() << " textures made during the run are still live";
}

}  // namespace
