// The display thread's pace end to end: every frame of a steady stream of small frames reaches the
// display processing once, in time order. A loaded machine may hold a thread back: a frame that then
// does not get there is counted as dropped (a full queue) or given back by the clean-up after a pause of
// the stream, never lost unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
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
  std::set<double> received, dequeued, uploaded, given_back;
  int32_t dropped_when_checked = -1;
  main_view_app app;
  app.main_view().road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header& h) {
    std::lock_guard guard(lock);
    if (point == kd::MainView::road_point::received) received.insert(h.time);
    if (point == kd::MainView::road_point::dequeued) dequeued.insert(h.time);
    if (point == kd::MainView::road_point::uploaded) uploaded.insert(h.time);
    if (point == kd::MainView::road_point::given_back) given_back.insert(h.time);
    if (point == kd::MainView::road_point::taken) processed.push_back(h.time);
  };
  std::vector<kd::test::road_step> steps = {
      {"start", [&](main_view_app& a) {
         if (!a.main_view().connection.connected) return false;
         sender.stream({frame}, std::chrono::microseconds(static_cast<int64_t>(1e6 / GetParam().fps)));
         return true;
       }},
      {"checked frames processed", [&](main_view_app& a) {
         std::lock_guard guard(lock);
         if (processed.empty() || processed.back() < static_cast<double>(checked)) return false;
         dropped_when_checked = a.main_view().counts.dropped_frames.load();
         return true;
       }},
  };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");

  // The link's subscription reaches the publisher a moment after the connection: the road is checked
  // from the first frame it received.
  ASSERT_FALSE(processed.empty());
  const auto first = static_cast<uint64_t>(processed.front());
  std::vector<double> in_window;
  for (double t : processed)
    if (t <= static_cast<double>(checked)) in_window.push_back(t);
  for (size_t n = 1; n < in_window.size(); ++n)
    EXPECT_LT(in_window[n - 1], in_window[n]) << "each frame once, in time order, at " << n;
  // What the road received of the window and did not process: counted as dropped by a full queue, or
  // given back by the clean-up. Frames the link lost before the road are not the road's.
  int32_t lost = 0, returned = 0, not_received = 0;
  std::string lost_where;
  for (uint64_t i = first; i <= checked; ++i) {
    const auto t = static_cast<double>(i);
    if (std::binary_search(in_window.begin(), in_window.end(), t)) continue;
    if (received.count(t) == 0)
      ++not_received;
    else if (given_back.count(t) != 0)
      ++returned;
    else {
      ++lost;
      lost_where += " " + std::to_string(i) + (uploaded.count(t) != 0   ? " (uploaded)"
                                               : dequeued.count(t) != 0 ? " (dequeued)"
                                                                        : " (received)");
    }
  }
  EXPECT_LE(lost, dropped_when_checked) << "frames lost on the road without being counted (besides them "
                                        << returned << " given back by the clean-up, " << not_received
                                        << " never reached the road):" << lost_where;
}

INSTANTIATE_TEST_SUITE_P(rates, main_view_pacing_road,
                         ::testing::Values(pace_case{"fps_25", kavo::network::fps::fps_25, 25.0},
                                           pace_case{"fps_60", kavo::network::fps::fps_60, 60.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
