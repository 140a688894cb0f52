// The road after a stall of the main thread: the stream goes on while the main thread sleeps for 20
// periods; within 2 s of its waking, the frames shown are again within the queue's depth + 2 of the
// newest frame received, and every frame the road received is accounted for: shown, or counted once
// by the cause that kept it from the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/display/queue_depth.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {

using kd::test::main_view_app;
using road_point = kd::MainView::road_point;
using steady = std::chrono::steady_clock;

constexpr double fps = 60.0;
const auto period = std::chrono::microseconds(static_cast<int64_t>(1e6 / fps));

TEST(main_view_stall_recovery,
     after_a_stall_of_the_main_thread_the_road_is_back_near_the_newest_frame_and_counts_every_frame) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_stall");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  kd::test::wire_frame frame = kd::test::flat_frame(64, 36, 90, 90, 90);
  frame.header.fps = kavo::network::fps::fps_60;

  std::mutex lock;
  std::set<double> received, shown, given_back;
  double newest_received = -1.0;
  std::optional<steady::time_point> woke;
  // Frames shown from 2 s after the stall, each with the newest frame received when it was shown.
  std::vector<std::pair<double, double>> shown_after_recovery;
  main_view_app app;
  app.main_view().road_observer = [&](road_point point, const kavo::network::image_header& h) {
    std::lock_guard guard(lock);
    if (point == road_point::received) {
      received.insert(h.time);
      newest_received = std::max(newest_received, h.time);
    }
    if (point == road_point::given_back) given_back.insert(h.time);
    if (point != road_point::processed) return;
    shown.insert(h.time);
    if (woke && steady::now() - *woke >= std::chrono::seconds(2))
      shown_after_recovery.emplace_back(h.time, newest_received);
  };
  const auto shown_count = [&] {
    std::lock_guard guard(lock);
    return shown.size();
  };
  std::vector<kd::test::road_step> steps = {
      {"start",
       [&](main_view_app& a) {
         if (!a.main_view().connection.connected) return false;
         sender.stream({frame}, period);
         return true;
       }},
      {"a second of the stream shown", [&](main_view_app&) { return shown_count() >= 30; }},
      {"stall",
       [&](main_view_app&) {
         std::this_thread::sleep_for(20 * period);
         std::lock_guard guard(lock);
         woke = steady::now();
         return true;
       }},
      {"3 s after the stall",
       [&](main_view_app&) {
         std::lock_guard guard(lock);
         return steady::now() - *woke >= std::chrono::seconds(3);
       }},
      {"the stream stops",
       [&](main_view_app&) {
         sender.stream({});
         return true;
       }},
      // The clean-up gives back what waits and shows the last frame 3 periods into the silence; the
      // sender's keep-alive would send the last frame again only after a second.
      kd::test::pause_for(std::chrono::milliseconds(500)),
  };
  int64_t late = 0, queue_full = 0, refused = 0, decode_failed = 0, stream_end = 0;
  app.on_shutdown = [&](main_view_app& a) {
    const kd::frame_loss_counts& losses = a.main_view().counts.losses;
    late = static_cast<int64_t>(losses.of(kd::frame_loss::late));
    queue_full = static_cast<int64_t>(losses.of(kd::frame_loss::queue_full));
    refused = static_cast<int64_t>(losses.of(kd::frame_loss::upload_refused));
    decode_failed = static_cast<int64_t>(losses.of(kd::frame_loss::decode_failed));
    stream_end = static_cast<int64_t>(losses.of(kd::frame_loss::stream_end));
  };
  ASSERT_EQ(kd::test::run_steps(app, steps), "");

  std::lock_guard guard(lock);
  ASSERT_FALSE(shown_after_recovery.empty()) << "nothing shown from 2 s after the stall";
  // A backlog that never drains keeps every later frame behind. A busy machine can hold the main thread
  // up for a few periods at any time, so a frame or two of such a moment may fall behind as well; a
  // tenth of them is room for that, far below what a lasting backlog shows.
  const double bound = static_cast<double>(kd::queue_depth::depth + 2);
  std::string behind;
  size_t behind_count = 0;
  for (const auto& [time, newest] : shown_after_recovery) {
    if (newest - time <= bound) continue;
    ++behind_count;
    behind += " " + std::to_string(static_cast<int64_t>(time)) + " (with " + std::to_string(static_cast<int64_t>(newest)) + ")";
  }
  EXPECT_LE(behind_count * 10, shown_after_recovery.size())
      << behind_count << " of " << shown_after_recovery.size() << " frames shown from 2 s after the stall were more than "
      << bound << " behind the newest received:" << behind;
  EXPECT_EQ(static_cast<int64_t>(given_back.size()), stream_end);
  const int64_t accounted =
      static_cast<int64_t>(shown.size()) + late + queue_full + refused + decode_failed + stream_end;
  EXPECT_EQ(accounted, static_cast<int64_t>(received.size()))
      << "received " << received.size() << ": shown " << shown.size() << ", late " << late << ", queue full "
      << queue_full << ", refused " << refused << ", decode failed " << decode_failed << ", given back at the end "
      << stream_end;
  EXPECT_GT(late, 0) << "a stall of 20 periods with the stream going on cannot show every frame in its time";
}

}  // namespace
