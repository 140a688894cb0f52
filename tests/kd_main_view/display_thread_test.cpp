// The display thread without a window (and without an uploader: every frame it shows is refused and
// counted): a new stream rate applies at once, not after the wait that the old rate set (a second at
// 1 fps); a backlog in the queue is given back down to the depth the road keeps, and jitter is not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;
using kavo::test::wait_until;

TEST(display_thread, a_new_stream_rate_cuts_the_wait_of_the_old_rate_short) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  view.start_display_thread();
  view.handle_image(kd::test::tagged_payload(1), kd::test::override_rate_header(1, 1.0));
  // Every iteration from the next on waits about a second: nothing is buffered, each counts a tick.
  int32_t ticks = view.counts.idle_ticks.load();
  ASSERT_TRUE(wait_until([&] { return view.counts.idle_ticks.load() != ticks; }, 5s));
  ticks = view.counts.idle_ticks.load();
  const auto changed = std::chrono::steady_clock::now();
  view.handle_image(kd::test::tagged_payload(2), kd::test::override_rate_header(2, 50.0));
  ASSERT_TRUE(wait_until([&] { return view.counts.idle_ticks.load() != ticks; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - changed, 500ms) << "the 1 fps wait ran to its end";
  view.shutdown();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

// A stream at 50 fps whose queue holds a backlog of 12 frames when it starts showing, as after a stall
// of the machine: the display thread takes one frame a period while one arrives, so without catching
// up the backlog would stay for good.
TEST(display_thread, a_backlog_is_given_back_down_to_the_depth_and_counted_late) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  constexpr double rate = 50.0;
  int tag = 0;
  for (; tag < 12; ++tag) view.handle_image(kd::test::tagged_payload(tag), kd::test::override_rate_header(tag, rate));
  view.display.buffered.store(true);
  view.start_display_thread();
  std::atomic<bool> streaming{true};
  std::thread sender([&] {
    auto due = std::chrono::steady_clock::now();
    for (; streaming.load() && tag < 200; ++tag) {
      due += 20ms;
      std::this_thread::sleep_until(due);
      view.handle_image(kd::test::tagged_payload(tag % 250), kd::test::override_rate_header(tag, rate));
    }
  });
  // Within 6 periods of lasting backlog and a few more for the cut.
  EXPECT_TRUE(wait_until([&] { return view.queued_frames() <= kd::queue_depth::depth + 1; }, 2s))
      << view.queued_frames() << " queued";
  const uint64_t late = view.counts.losses.of(kd::frame_loss::late);
  EXPECT_GE(late, 12u - kd::queue_depth::depth - 2);
  // Then the stream runs at the depth: nothing more is cut.
  std::this_thread::sleep_for(1s);
  EXPECT_LE(view.counts.losses.of(kd::frame_loss::late), late + 1);
  EXPECT_LE(view.queued_frames(), kd::queue_depth::depth + 1);
  streaming.store(false);
  sender.join();
  view.shutdown();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

}  // namespace
