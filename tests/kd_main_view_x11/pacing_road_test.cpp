// The display thread's pace end to end: every frame of a steady stream of small frames reaches the
// display processing once, in time order, with nothing dropped on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {
using kd::test::main_view_app;

struct pace_case {
  const char* name;
  kavo::network::fps rate;
  double fps;
};

class main_view_pacing_road : public ::testing::TestWithParam<pace_case> {};

TEST_P(main_view_pacing_road, every_frame_of_a_steady_stream_is_processed_once_in_time_order) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_pace");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  kd::test::wire_frame frame = kd::test::flat_frame(64, 36, 90, 90, 90);
  frame.header.fps = GetParam().rate;
  // The frames of the first 3 s are checked; the stream goes on past them, so the clean-up after its
  // end (which keeps only the last frame) does not reach them.
  const auto checked = static_cast<uint64_t>(3 * GetParam().fps);

  std::mutex lock;
  std::vector<double> processed;
  int32_t dropped_when_checked = -1;
  main_view_app app;
  app.main_view().road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header& h) {
    if (point != kd::MainView::road_point::taken) return;
    std::lock_guard guard(lock);
    processed.push_back(h.time);
  };
  std::vector<kd::test::road_step> steps = {
      {"start", [&](main_view_app& a) {
         if (!a.main_view().connected) return false;
         sender.stream({frame}, std::chrono::microseconds(static_cast<int64_t>(1e6 / GetParam().fps)));
         return true;
       }},
      {"checked frames processed", [&](main_view_app& a) {
         std::lock_guard guard(lock);
         if (processed.empty() || processed.back() < static_cast<double>(checked)) return false;
         dropped_when_checked = a.main_view().dropped_frames.load();
         return true;
       }},
  };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");

  // The link's subscription reaches the publisher a moment after the connection: the road is checked
  // from the first frame it received.
  ASSERT_FALSE(processed.empty());
  std::vector<double> expected;
  for (auto i = static_cast<uint64_t>(processed.front()); i <= checked; ++i) expected.push_back(static_cast<double>(i));
  std::vector<double> seen(processed.begin(), processed.begin() + std::min(processed.size(), expected.size()));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(dropped_when_checked, 0);
}

INSTANTIATE_TEST_SUITE_P(rates, main_view_pacing_road,
                         ::testing::Values(pace_case{"fps_25", kavo::network::fps::fps_25, 25.0},
                                           pace_case{"fps_60", kavo::network::fps::fps_60, 60.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
