// The main view's frame queue as the receive thread fills it: its bound (with room for an NDI delay),
// the rate rule, time order whatever times the wire carries, and drops when full. No timers run here:
// no task scheduler is started.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "KavoDisplayCommon/main_view/frame_queue.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/log_capture.h"

namespace {
using kavo::network::fps;
using kavo::network::image_header;
using kd::test::frame_header;
using kd::test::override_rate_header;
using kd::test::tagged_payload;

// NaN compares unequal even to itself, so the tests below check for it with std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Each test fills the queue as the receive thread would, but on its own thread, and ends by
// checking that all frame memory went back to the pool.
class frame_queue : public ::testing::Test {
 protected:
  void SetUp() override { kd::test::shared_memory_pool(); }
  // shutdown comes first because frames still queued hold pool memory. The pool is shared between
  // tests, so a frame lost in one would also upset the next.
  void TearDown() override {
    view.shutdown();
    EXPECT_TRUE(kd::test::memory_pool_whole());
  }

  void receive(const image_header& header, int tag = 0) { view.handle_image(tagged_payload(tag), header); }

  // Taking the frames out hands their memory to the caller, so each is released here once its time
  // is noted; otherwise TearDown would find the pool incomplete.
  std::vector<double> times_in_leaving_order() {
    std::vector<double> times;
    for (const kd::frame_data& frame : view.take_queued_frames()) {
      times.push_back(frame.header.time);
      kd::release_frame_memory(frame);
    }
    return times;
  }

  kd::MainView view;
};

// One row of the table: the delay and header that go in, then the queue bound, the rate the stream
// is counted at, and whether the fall back to 24 fps is logged.
struct capacity_case {
  const char* name;
  int32_t delay_ms;
  image_header header;
  size_t capacity;
  double counted_rate;
  bool logs_fallback;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const capacity_case& c, std::ostream* out) { *out << c.name; }

class frame_queue_capacity : public frame_queue, public ::testing::WithParamInterface<capacity_case> {};

TEST_P(frame_queue_capacity, follows_the_ndi_delay_at_the_counted_rate) {
  const capacity_case& c = GetParam();
  view.ndi.output.set_video_delay_ms(c.delay_ms);
  kavo::test::log_capture log;
  // Three frames with the same rate, so an unusable one has the chance to be logged three times;
  // the count below allows one.
  for (int i = 0; i < 3; ++i) {
    image_header header = c.header;
    header.time = i;
    receive(header);
  }
  EXPECT_EQ(view.snapshot_queue().capacity, c.capacity);
  EXPECT_EQ(view.stream.stream_fps.load(), c.counted_rate);
  EXPECT_EQ(log.count("is not usable, counting 24 fps"), c.logs_fallback ? 1u : 0u) << log.text();
}

// The bound is the delay in frames plus 4, held between 16 and 400. Half a second at 60 fps gives
// 30 + 4 = 34; a tenth at 25 fps would give less than 16 and stays at 16; three seconds at 240 fps
// would give 724 and stops at 400. Rates that cannot be used count as 24 fps, so one second gives
// 28.
INSTANTIATE_TEST_SUITE_P(
    table, frame_queue_capacity,
    ::testing::Values(capacity_case{"no_delay", 0, frame_header(0, fps::fps_60), 16, 60, false},
                      capacity_case{"half_a_second_at_60", 500, frame_header(0, fps::fps_60), 34, 60, false},
                      capacity_case{"three_seconds_at_240", 3000, override_rate_header(0, 240), 400, 240, false},
                      capacity_case{"a_tenth_at_25", 100, frame_header(0, fps::fps_25), 16, 25, false},
                      capacity_case{"override_50", 1000, override_rate_header(0, 50), 54, 50, false},
                      capacity_case{"nan", 1000, override_rate_header(0, nan), 28, 24, true},
                      capacity_case{"negative", 1000, override_rate_header(0, -1), 28, 24, true},
                      capacity_case{"infinite", 1000, override_rate_header(0, inf), 28, 24, true},
                      capacity_case{"huge", 1000, override_rate_header(0, 1e300), 28, 24, true},
                      capacity_case{"tiny", 1000, override_rate_header(0, 1e-300), 28, 24, true},
                      capacity_case{"max", 1000, frame_header(0, fps::fps_max), 28, 24, true},
                      capacity_case{"below_the_table", 1000, frame_header(0, static_cast<fps>(-2)), 28, 24, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(frame_queue, a_stream_that_leaves_and_regains_a_usable_rate_logs_each_fall_back_once) {
  kavo::test::log_capture log;
  // The usable 25 between the two bad stretches is what lets the second one be logged; within a
  // stretch the repeat stays silent. NaN followed by NaN would look like a change if the rates
  // were simply compared.
  for (double rate : {nan, nan, 25.0, inf, inf, 25.0}) receive(override_rate_header(1, rate));
  EXPECT_EQ(log.count("is not usable"), 2u) << log.text();
}

TEST_F(frame_queue, frames_leave_in_time_order_with_nan_times_last) {
  // Ten frames, below the smallest bound of 16, so none is dropped and the order alone is tested.
  const std::vector<double> sent = {5, nan, -3, 1e300, 2, -inf, nan, 0, -1e300, 2.5};
  for (double time : sent) receive(frame_header(time));
  const std::vector<double> left = times_in_leaving_order();
  ASSERT_EQ(left.size(), sent.size());
  // The two NaN times are cut off first, since a vector holding NaN never equals another. The size
  // check above makes sure there are two to cut.
  const std::vector<double> numbers(left.begin(), left.end() - 2);
  EXPECT_EQ(numbers, (std::vector<double>{-inf, -1e300, -3, 0, 2, 2.5, 5, 1e300}));
  EXPECT_TRUE(std::isnan(left[8]) && std::isnan(left[9]));
}

TEST_F(frame_queue, any_time_from_the_wire_is_kept_as_its_truncation) {
  // -7.9 is kept as -7, towards zero and not down to -8, and 12.75 as 12. 1e300 fits no integer
  // type, so it has to be truncated as a double.
  for (double time : {-7.9, 1e300, nan, 12.75}) {
    receive(frame_header(time));
    const double kept = view.stream.last_frame_time.load();
    if (std::isnan(time)) EXPECT_TRUE(std::isnan(kept));
    else EXPECT_EQ(kept, std::trunc(time));
  }
}

// The oldest frames go: keeping them would keep the backlog that filled the queue.
TEST_F(frame_queue, a_full_queue_gives_back_its_oldest_frame_for_each_further_one) {
  // Without a delay the bound is 16, so frames 16 to 19 each push out the oldest one: tags 0 to 3
  // go and 4 to 19 stay.
  for (int i = 0; i < 20; ++i) receive(frame_header(i), i);
  EXPECT_EQ(view.counts.dropped_frames.load(), 4);
  EXPECT_EQ(view.counts.losses.of(kd::frame_loss::queue_full), 4u);
  std::vector<int> kept;
  for (int tag = 4; tag < 20; ++tag) kept.push_back(tag);
  // Looks at the pool and not at the queue: the memory of the dropped frames must be free again.
  EXPECT_EQ(kd::test::tags_in_use(), kept);
  EXPECT_EQ(view.queued_frames(), 16u);
}

TEST(frame_queue_rules, the_stream_counts_as_stopped_after_three_periods_less_10_ms_and_at_least_two) {
  struct row {
    double rate;
    double silence_ms;
    bool stopped;
  };
  // At 25 fps the limit is 3 * 40 - 10 = 110 ms, and at 60 fps 50 - 10 = 40 ms. At 240 fps that
  // would leave 2.5 ms, so two periods count, about 8.33 ms, and at 120 fps about 16.67 ms instead
  // of 15.
  for (const row& r : {row{25, 109, false}, row{25, 111, true}, row{60, 39, false}, row{60, 41, true},
                       row{240, 8.0, false}, row{240, 8.5, true}, row{120, 16.5, false}, row{120, 17, true}}) {
    // The silence is given in nanoseconds while the period is in microseconds.
    const auto silence_ns = static_cast<int64_t>(r.silence_ms * 1e6);
    EXPECT_EQ(kd::stream_stopped(silence_ns, kd::frame_period_us(r.rate)), r.stopped)
        << r.rate << " fps after " << r.silence_ms << " ms";
  }
}

TEST(frame_queue_rules, a_frame_is_due_once_one_period_of_its_rate_has_passed_thirds_exactly) {
  struct row {
    fps rate;
    int64_t elapsed_us;
    bool due;
  };
  // Elapsed time is in whole microseconds, and a period of 41666.67 at 24 fps is reached at 41667,
  // not 41666. The rates 23.98, 29.97 and 59.94 are held to the periods of 24, 30 and 60. Values
  // without a rate of their own are checked against 40 ms. The largest int64 would overflow if it
  // were multiplied by the rate.
  for (const row& r : {row{fps::fps_23_98, 41666, false}, row{fps::fps_23_98, 41667, true},
                       row{fps::fps_24, 41666, false}, row{fps::fps_24, 41667, true},
                       row{fps::fps_29_97, 33333, false}, row{fps::fps_29_97, 33334, true},
                       row{fps::fps_30, 33333, false}, row{fps::fps_30, 33334, true},
                       row{fps::fps_50, 19999, false}, row{fps::fps_50, 20000, true},
                       row{fps::fps_59_94, 16666, false}, row{fps::fps_59_94, 16667, true},
                       row{fps::fps_60, 16666, false}, row{fps::fps_60, 16667, true},
                       row{fps::fps_25, 39999, false}, row{fps::fps_25, 40000, true},
                       row{fps::fps_none, 39999, false}, row{fps::fps_none, 40000, true},
                       row{fps::fps_override, 40000, true}, row{fps::fps_max, 39999, false},
                       row{static_cast<fps>(-1), 40000, true}, row{static_cast<fps>(99), 39999, false},
                       row{fps::fps_60, -1, false}, row{fps::fps_60, std::numeric_limits<int64_t>::max(), true}}) {
    EXPECT_EQ(kd::frame_period_reached(r.rate, r.elapsed_us), r.due)
        << "fps value " << static_cast<int32_t>(r.rate) << " after " << r.elapsed_us << " us";
  }
}

TEST(frame_queue_rules, frame_due_counts_from_the_views_start) {
  kd::MainView view;
  // The elapsed time is negative here, as after the system clock was set back.
  view.life.start_time = std::chrono::system_clock::now() + std::chrono::hours(1);
  EXPECT_FALSE(view.frame_due(fps::fps_60)) << "a start ahead of now";
  // 50 ms is more than the 41.67 ms period of 24 fps. A slow machine makes the elapsed time
  // longer, so the result does not depend on timing.
  view.life.start_time = std::chrono::system_clock::now() - std::chrono::milliseconds(50);
  EXPECT_TRUE(view.frame_due(fps::fps_24));
}

}  // namespace
