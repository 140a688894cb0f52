// The display road end to end in KavoDisplay's own window: a test publisher's frames reach the
// full-window preview through the frame socket, the display thread, the upload and both passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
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

// Steps that stream each frame in turn and take the window once a few frames of it were processed and
// drawn for a few more frames, so the picture in the window is one of them. `frames` outlives the run.
std::vector<kd::test::road_step> show_each(kd::test::frame_sender& sender, const std::vector<kd::test::wire_frame>& frames,
                                           const std::vector<std::string>& names, std::vector<window_pixels>& shots) {
  shots.assign(frames.size(), {});
  std::vector<kd::test::road_step> steps;
  for (size_t i = 0; i < frames.size(); ++i) {
    auto first = std::make_shared<uint64_t>(0);
    steps.push_back({"start " + names[i], [&sender, &frames, i, first](main_view_app&) {
                       *first = sender.stream({frames[i]});
                       return true;
                     }});
    auto seen_at_draw = std::make_shared<int>(-1);
    steps.push_back({"show " + names[i], [&frames, &shots, i, first, seen_at_draw](main_view_app& a) {
                       const auto& h = a.main_view().processing.last_header;
                       const auto& want = frames[i].header;
                       if (*seen_at_draw < 0) {
                         if (h.pixel_format == want.pixel_format && h.bytes_per_pixel == want.bytes_per_pixel &&
                             h.width == want.width && h.time >= static_cast<double>(*first + 3))
                           *seen_at_draw = a.draws;
                         return false;
                       }
                       if (a.draws < *seen_at_draw + 3) return false;
                       shots[i] = kd::test::read_main_window();
                       return true;
                     }});
  }
  return steps;
}

// The card's patches, its marker and two opposite corners in the window, each within `tolerance` codes.
void expect_card(const window_pixels& shot, int tolerance) {
  const card_fit fit(shot);
  for (const card_patch& p : kd::test::card_patches()) {
    EXPECT_LE(kd::test::channel_distance(fit.at(shot, p.x, p.y), rgb_of(p)), tolerance)
        << "patch at " << p.x << "," << p.y << ": window " << std::hex << fit.at(shot, p.x, p.y) << ", source "
        << rgb_of(p);
  }
  const card_patch marker = kd::test::card_marker();
  EXPECT_LE(kd::test::channel_distance(fit.at(shot, marker.x, marker.y), rgb_of(marker)), tolerance) << "marker top left";
  // The other corners hold their patches' colours: the card is neither flipped nor mirrored.
  EXPECT_LE(kd::test::channel_distance(fit.at(shot, kd::test::card_width - 4, 4), rgb_of(kd::test::card_patches()[3])),
            tolerance)
      << "top right";
  EXPECT_LE(kd::test::channel_distance(fit.at(shot, 4, kd::test::card_height - 4), rgb_of(kd::test::card_patches()[4])),
            tolerance)
      << "bottom left";
}

TEST(main_view_display_road, a_card_in_each_wire_format_shows_upright_with_its_channels_in_place) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_card");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  const std::vector<card_source> sources = {
      {pixel_format::RGB8U, 4},           {pixel_format::RGB8U, 3},          {pixel_format::BGR8U, 4},
      {pixel_format::BGR8U, 3},           {pixel_format::BGRA_2_10_10_10, 4}, {pixel_format::RGBA_10_10_10_2, 4},
  };
  std::vector<kd::test::wire_frame> frames;
  std::vector<std::string> names;
  for (const card_source& source : sources) {
    frames.push_back(kd::test::card_frame(source.format, source.bytes_per_pixel));
    names.push_back(source.name());
  }
  std::vector<window_pixels> shots;
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, show_each(sender, frames, names, shots)), "");

  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_FALSE(shots[i].rgb.empty());
    std::string name = names[i];
    std::replace(name.begin(), name.end(), '/', '_');
    kd::test::save_png(shots[i], home.screenshot_path("main_view_display_road_card_" + name));
    expect_card(shots[i], 1);
  }
}

// V210 is decoded after its upload: the card in BT.709 video range shows in its colours, at a width
// whose rows end inside a 48-pixel group and at one that fills its groups.
TEST(main_view_display_road, a_v210_card_shows_in_its_colours) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_v210_card");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  // 256 = 5 x 48 + 16; 480 = 10 x 48. Both keep the card's aspect.
  const std::vector<std::pair<int, int>> sizes = {{256, 144}, {480, 270}};
  std::vector<kd::test::wire_frame> frames;
  std::vector<std::string> names;
  for (const auto& [w, h] : sizes) {
    frames.push_back(kd::test::v210_card_frame(w, h));
    names.push_back("V210 " + std::to_string(w) + "x" + std::to_string(h));
  }
  std::vector<window_pixels> shots;
  // Every uploaded frame is decoded: none uploaded before the last frame shown is missing among those
  // shown. (A loaded machine may drop frames at a full queue before their upload; those are not the
  // decode's.)
  std::mutex lock;
  std::set<double> uploaded, taken;
  main_view_app app;
  app.main_view().road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header& h) {
    std::lock_guard guard(lock);
    if (point == kd::MainView::road_point::uploaded) uploaded.insert(h.time);
    if (point == kd::MainView::road_point::taken) taken.insert(h.time);
  };
  EXPECT_EQ(kd::test::run_steps(app, show_each(sender, frames, names, shots)), "");

  {
    std::lock_guard guard(lock);
    ASSERT_FALSE(taken.empty());
    for (double t : uploaded) {
      if (t < *taken.rbegin()) {
        EXPECT_EQ(taken.count(t), 1u) << "frame " << t << " uploaded and not decoded";
      }
    }
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_FALSE(shots[i].rgb.empty());
    kd::test::save_png(shots[i], home.screenshot_path("main_view_display_road_v210_" + std::to_string(sizes[i].first)));
    expect_card(shots[i], 2);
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
           if (a.main_view().processing.last_header.time >= static_cast<double>(*first + 3))
             *seen_at = a.draws;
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
         view.settings.gain = 2.0f;
         // A new window colour space re-processes the last frame.
         view.settings.preview_colorspace = view.settings.preview_colorspace == 1 ? 2 : 1;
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
