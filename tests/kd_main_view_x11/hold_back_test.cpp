// A hold-back for the NDI output's video delay: no frame is taken off the road before it is that old,
// and the last frame of a stream that stopped, which only the main thread shows, shows once it is.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace std::chrono_literals;
using kd::test::main_view_app;
using steady = std::chrono::steady_clock;

TEST(main_view_hold_back, frames_leave_once_they_are_as_old_as_the_delay_the_last_one_too) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const std::string stream = kavo::test::unique_name("kd_hold_back");
  kd::test::temporary_home home(kd::test::road_config(stream));
  kd::test::frame_sender sender(stream);
  constexpr auto delay = 300ms;
  constexpr int frames = 8;

  std::mutex lock;
  // Keyed by the header's time, which the send step sets to the frame's number, so the three
  // moments of one frame can be matched.
  std::map<int, steady::time_point> sent, taken, processed;
  main_view_app app;
  app.main_view().ndi.output.set_video_delay_ms(static_cast<int32_t>(delay.count()));
  app.main_view().road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header& h) {
    if (point != kd::MainView::road_point::dequeued && point != kd::MainView::road_point::taken) return;
    std::lock_guard guard(lock);
    // The names are shifted against the road's points: the map taken holds the moment of dequeued,
    // and processed that of the point called taken. emplace keeps the first moment if a frame
    // passes a point again.
    auto& seen = point == kd::MainView::road_point::dequeued ? taken : processed;
    seen.emplace(static_cast<int>(h.time), steady::now());
  };
  kd::test::wire_frame frame = kd::test::flat_frame(64, 36, 90, 90, 90);
  int next = 0;
  steady::time_point last_send{};
  std::vector<kd::test::road_step> steps = {
      kd::test::pause_for(1000ms),  // connected by itself, the link joined
      {"send", [&](main_view_app&) {
         // Returning false leaves the step unfinished, so it is called again; this spaces the
         // sends at least 40 ms apart without blocking the application's frames.
         if (steady::now() - last_send < 40ms) return false;
         frame.header.time = next;
         {
           std::lock_guard guard(lock);
           // Noted before the send, so the entry exists by the time the observer can see the
           // frame.
           sent[next] = steady::now();
         }
         sender.send(frame);
         last_send = steady::now();
         // True on the eighth send, after times 0 to 7 have gone out.
         return ++next == frames;
       }},
      {"last frame processed", [&](main_view_app&) {
         std::lock_guard guard(lock);
         return processed.count(frames - 1) != 0;
       }},
  };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");

  std::lock_guard guard(lock);
  ASSERT_TRUE(processed.count(frames - 1)) << "the last frame shows";
  // Checks the frames that were dequeued; one lost on the way is no failure here, apart from the
  // last, which the assertion above requires.
  for (const auto& [time, when] : taken) {
    ASSERT_TRUE(sent.count(time));
    EXPECT_GE(when - sent[time], delay) << "frame " << time << " left early";
  }
}

}  // namespace
