// The two timers that follow a stream on the real task manager and scheduler: the start timer lets the
// display run once a few frames wait, and the clean-up timer, once the stream has stopped, keeps only
// the last frame and shows it from the main thread (this test's thread drains that queue).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/kd_main_view/task_services.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;
using kavo::system::task_manager;
using kavo::system::task_scheduler;
using kavo::test::wait_until;

class queue_timers : public ::testing::Test {
 protected:
  void SetUp() override {
    kd::test::shared_memory_pool();
    tasks.start(2);
  }
  // The timers hold the view: both services stop before it goes.
  void TearDown() override {
    tasks.stop();
    view.shutdown();
    EXPECT_TRUE(kd::test::memory_pool_whole());
  }

  void send(int tag, const kavo::network::image_header& header) {
    view.handle_image(kd::test::tagged_payload(tag), header);
  }

  kavo::test::log_capture log;
  kd::test::task_services tasks;
  kavo::system::task_manager& manager = tasks.manager;
  kavo::system::task_scheduler& scheduler = tasks.scheduler;
  kd::MainView view;
};

TEST_F(queue_timers, after_a_burst_the_display_starts_then_the_last_frame_alone_is_kept_and_shown) {
  // 5 fps: the start timer falls 800 ms after a frame, the clean-up 600 ms after, and the stream
  // counts as stopped after 590 ms of silence. Frames 250 ms apart let the first frame's start timer
  // find all three queued while the last frame's clean-up is still 300 ms ahead, so a test thread held
  // up by a loaded machine neither stops the stream between frames nor misses the display's start.
  for (int tag = 1; tag <= 3; ++tag) {
    if (tag > 1) std::this_thread::sleep_for(250ms);
    send(tag, kd::test::override_rate_header(tag, 5.0));
  }
  ASSERT_TRUE(wait_until([&] { return view.display.buffered.load(); }, 5s));
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  // The clean-up logs inside its lock and clears the flag just after.
  EXPECT_TRUE(wait_until([&] { return !view.display.buffered.load(); }, 2s));
  EXPECT_EQ(view.queued_frames(), 0u);
  EXPECT_EQ(kd::test::tags_in_use(), std::vector<int>{3});  // on its way to the main thread
  ASSERT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    return view.counts.displayed_frames.load() == 1;
  }));
  EXPECT_TRUE(kd::test::memory_pool_whole());
  EXPECT_FALSE(log.contains("Couldn't find last frame in the queue"));
}

// A frame that reached the road as it closed: its clean-up comes after shutdown has run the main
// thread's queue for the last time, so the kept frame is given back instead of waiting there.
TEST_F(queue_timers, a_frame_kept_after_shutdown_is_given_back_not_left_for_the_main_thread) {
  view.shutdown();
  send(1, kd::test::frame_header(1));
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  EXPECT_TRUE(wait_until([] { return kd::test::memory_pool_whole(); }, 2s)) << "the kept frame still holds its slot";
}

TEST_F(queue_timers, of_frames_with_the_last_whole_time_the_last_to_leave_is_kept) {
  send(1, kd::test::frame_header(4.25));
  send(2, kd::test::frame_header(2));
  send(3, kd::test::frame_header(4.75));
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  EXPECT_EQ(kd::test::tags_in_use(), std::vector<int>{3});
  ASSERT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    return view.counts.displayed_frames.load() == 1;
  }));
}

// A frame waiting for the road's place when the stream stops is older than the last frame, which the
// clean-up shows from the main thread: it is given back, so the picture never steps back after it.
TEST_F(queue_timers, a_frame_waiting_for_the_roads_place_is_given_back_with_the_others) {
  // A frame is on the road (its place is taken) and the road has shown one before.
  view.upload.frames_in_transit.store(1);
  view.upload.road_warm.store(true);
  send(1, kd::test::frame_header(1));
  send(2, kd::test::frame_header(2));
  view.display_frame({});
  ASSERT_TRUE(view.upload.frame_held.load()) << "frame 1 waits beside the queue";
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  EXPECT_FALSE(view.upload.frame_held.load());
  EXPECT_EQ(kd::test::tags_in_use(), std::vector<int>{2});
  EXPECT_EQ(view.counts.losses.of(kd::frame_loss::stream_end), 1u);
  view.upload.frames_in_transit.store(0);
  ASSERT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    return view.counts.displayed_frames.load() == 2;
  }));
}

// With an NDI video delay the kept last frame waits until it is that old before it is shown. When the
// stream comes back meanwhile, newer frames go on the road: the kept frame is given back when its time
// comes, or the picture (and NDI after it) would step back to it.
TEST_F(queue_timers, a_kept_frame_whose_stream_came_back_while_it_waited_for_the_delay_is_given_back) {
  std::mutex lock;
  std::vector<double> on_the_road;
  view.road_observer = [&](kd::MainView::road_point point, const kavo::network::image_header& header) {
    std::lock_guard guard(lock);
    if (point == kd::MainView::road_point::dequeued) on_the_road.push_back(header.time);
  };
  ASSERT_TRUE(view.ndi.output.set_video_delay_ms(1000));
  send(1, kd::test::frame_header(1));
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  // The main thread takes the kept frame, which is not yet as old as the delay: it waits.
  ASSERT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    return log.contains("The last frame 1 waits");
  }, 5s));
  send(2, kd::test::frame_header(2));
  // Frame 1's wait ends: it leaves the pool, shown or given back.
  ASSERT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    const std::vector<int> tags = kd::test::tags_in_use();
    return std::find(tags.begin(), tags.end(), 1) == tags.end();
  }, 10s));
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(std::count(on_the_road.begin(), on_the_road.end(), 1.0), 0)
        << "frame 1 went on the road after frame 2 had come";
  }
  EXPECT_GE(view.counts.losses.of(kd::frame_loss::stream_end), 1u);
  // Frame 2, the last now, is kept and waits for the delay in turn; then it goes on the road.
  EXPECT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    return kd::test::memory_pool_whole();
  }, 10s));
  std::lock_guard guard(lock);
  EXPECT_EQ(on_the_road, std::vector<double>{2.0});
}

TEST_F(queue_timers, a_steady_stream_never_cleans_the_queue) {
  // 10 fps: a clean-up would need 290 ms of silence, far beyond a late frame of this loop.
  for (int tag = 0; tag < 12; ++tag) {
    send(tag, kd::test::override_rate_header(tag, 10));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(log.count("Cleaning queue..."), 0u);
  EXPECT_TRUE(view.display.buffered.load());
  EXPECT_EQ(view.queued_frames(), 12u);
  // Then the stream stops, and the queue is cleaned once.
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  ASSERT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    return view.counts.displayed_frames.load() == 1;
  }));
}

TEST_F(queue_timers, a_waiting_eye_is_shown_as_mono_once_the_stream_stops) {
  kavo::network::image_header eye = kd::test::frame_header(5);
  eye.flags = kavo::network::to_bits(kavo::network::frame_flags::stereo_left);
  eye.pair_id = 2;
  send(1, eye);
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  EXPECT_FALSE(view.snapshot_queue().waiting_left.has_value());
  ASSERT_TRUE(wait_until([&] {
    manager.process_main_thread_queue();
    return view.counts.displayed_frames.load() == 1;
  }));
}

}  // namespace
