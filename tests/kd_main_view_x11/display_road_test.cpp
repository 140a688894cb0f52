// The display road end to end in KavoDisplay's own window: a test publisher's frames reach the
// full-window preview through the frame socket, the display thread, the upload and both passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "network/wire/wire_enums.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {

using kavo::network::pixel_format;
using kd::test::card_patch;
using kd::test::main_view_app;
using kd::test::window_pixels;

// The card's place in the window: fitted and centred.
struct card_fit {
  double scale, left, top;
  explicit card_fit(const window_pixels& shot) {
    scale = std::min(shot.width / double(kd::test::card_width), shot.height / double(kd::test::card_height));
    left = (shot.width - kd::test::card_width * scale) / 2;
    top = (shot.height - kd::test::card_height * scale) / 2;
  }
  uint32_t at(const window_pixels& shot, int x, int y) const {
    return shot.at(static_cast<int>(left + (x + 0.5) * scale), static_cast<int>(top + (y + 0.5) * scale));
  }
};

uint32_t rgb_of(const card_patch& p) {
  return static_cast<uint32_t>(kd::test::code_8_bit(p.r)) << 16 | static_cast<uint32_t>(kd::test::code_8_bit(p.g)) << 8 |
         static_cast<uint32_t>(kd::test::code_8_bit(p.b));
}

struct card_source {
  pixel_format format;
  uint32_t bytes_per_pixel;
  std::string name() const {
    return std::string(kavo::network::pixel_format_to_str(format)) + "/" + std::to_string(bytes_per_pixel);
  }
};

TEST(main_view_display_road, a_card_in_each_wire_format_shows_upright_with_its_channels_in_place) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_card");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  const std::vector<card_source> sources = {
      {pixel_format::RGB8U, 4},           {pixel_format::RGB8U, 3},          {pixel_format::BGR8U, 4},
      {pixel_format::BGR8U, 3},           {pixel_format::BGRA_2_10_10_10, 4}, {pixel_format::RGBA_10_10_10_2, 4},
  };
  std::vector<window_pixels> shots(sources.size());
  std::vector<kd::test::road_step> steps;
  for (size_t i = 0; i < sources.size(); ++i) {
    auto first = std::make_shared<uint64_t>(0);
    steps.push_back({"start " + sources[i].name(), [&, i, first](main_view_app&) {
                       *first = sender.stream({kd::test::card_frame(sources[i].format, sources[i].bytes_per_pixel)});
                       return true;
                     }});
    // A few frames of this source shown, so the picture in the window is one of them.
    // A few frames of this source processed, and drawn for a few frames, so the picture in the window
    // is one of them.
    auto seen_at_draw = std::make_shared<int>(-1);
    steps.push_back({"show " + sources[i].name(), [&, i, first, seen_at_draw](main_view_app& a) {
                       const auto& h = a.main_view().last_header;
                       if (*seen_at_draw < 0) {
                         if (h.pixel_format == sources[i].format && h.bytes_per_pixel == sources[i].bytes_per_pixel &&
                             h.time >= static_cast<double>(*first + 3))
                           *seen_at_draw = a.draws;
                         return false;
                       }
                       if (a.draws < *seen_at_draw + 3) return false;
                       shots[i] = kd::test::read_main_window();
                       return true;
                     }});
  }
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps), "");

  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].name());
    const window_pixels& shot = shots[i];
    ASSERT_FALSE(shot.rgb.empty());
    std::string name = sources[i].name();
    std::replace(name.begin(), name.end(), '/', '_');
    kd::test::save_png(shot, home.screenshot_path("main_view_display_road_card_" + name));
    const card_fit fit(shot);
    for (const card_patch& p : kd::test::card_patches()) {
      EXPECT_LE(kd::test::channel_distance(fit.at(shot, p.x, p.y), rgb_of(p)), 1)
          << "patch at " << p.x << "," << p.y << ": window " << std::hex << fit.at(shot, p.x, p.y) << ", source "
          << rgb_of(p);
    }
    const card_patch marker = kd::test::card_marker();
    EXPECT_LE(kd::test::channel_distance(fit.at(shot, marker.x, marker.y), rgb_of(marker)), 1) << "marker top left";
    // The other corners hold their patches' colours: the card is neither flipped nor mirrored.
    EXPECT_LE(kd::test::channel_distance(fit.at(shot, kd::test::card_width - 4, 4), rgb_of(kd::test::card_patches()[3])), 1)
        << "top right";
    EXPECT_LE(kd::test::channel_distance(fit.at(shot, 4, kd::test::card_height - 4), rgb_of(kd::test::card_patches()[4])), 1)
        << "bottom left";
  }
}

// A setting that changes after the stream stopped runs the processing again on the frame the main
// view kept, not on a texture that went back to the pool.
TEST(main_view_display_road, re_processing_after_the_stream_stopped_uses_the_kept_frame) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_reprocess");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  window_pixels before, after;
  auto first = std::make_shared<uint64_t>(0);
  auto seen_at = std::make_shared<int>(-1);
  std::vector<kd::test::road_step> steps = {
      {"start", [&](main_view_app&) {
         *first = sender.stream({kd::test::flat_frame(64, 36, 90, 90, 90)});
         return true;
       }},
      {"shown", [&](main_view_app& a) {
         if (*seen_at < 0) {
           if (a.main_view().last_header.time >= static_cast<double>(*first + 3)) *seen_at = a.draws;
           return false;
         }
         if (a.draws < *seen_at + 3) return false;
         sender.stream({});
         return true;
       }},
      kd::test::pause_for(std::chrono::milliseconds(1000)),  // the stream's clean-up done
      {"gain 2", [&](main_view_app& a) {
         before = kd::test::read_main_window();
         kd::MainView& view = a.main_view();
         view.gain = 2.0f;
         // A new window colour space re-processes the last frame.
         view.preview_colorspace = view.preview_colorspace == 1 ? 2 : 1;
         *seen_at = a.draws;
         return true;
       }},
      {"re-processed", [&](main_view_app& a) {
         if (a.draws < *seen_at + 4) return false;
         after = kd::test::read_main_window();
         return true;
       }},
  };
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps), "");
  ASSERT_FALSE(before.rgb.empty());
  ASSERT_FALSE(after.rgb.empty());
  EXPECT_LE(kd::test::channel_distance(before.at(before.width / 2, before.height / 2), 0x5A5A5A), 1);
  EXPECT_LE(kd::test::channel_distance(after.at(after.width / 2, after.height / 2), 0xB4B4B4), 1) << "twice the gain";
}

}  // namespace
