// The pacing rule of clocked senders: the period each send sets, from the frame rate under the system's
// rate rule (an unusable rate counts as 24) or from an audio block's length.
#include "platform/ndi/send_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kavo_ndi_send_clock {

namespace ndi = kavo::platform::ndi;
using std::chrono::nanoseconds;

// The pacing functions are tested with plain numbers and made-up times, so nothing here opens a
// sender or sleeps. One table gives the period for usable and unusable frame rates, and a short
// test does the same for audio blocks. The last test takes a send_clock through one send and asks
// when the next may leave. This constant, 1/24 of a second rounded up, is what the table expects
// for unusable rates.
constexpr nanoseconds period_of_24 = nanoseconds(41'666'667);

struct frame_period_row {
  int frame_rate_N, frame_rate_D;
  nanoseconds period;
};

void PrintTo(const frame_period_row& row, std::ostream* out) { *out << row.frame_rate_N << '/' << row.frame_rate_D; }

class ndi_video_frame_period : public testing::TestWithParam<frame_period_row> {};

TEST_P(ndi_video_frame_period, follows_the_rate_rule_rounded_up) {
  EXPECT_EQ(ndi::video_frame_period(GetParam().frame_rate_N, GetParam().frame_rate_D), GetParam().period);
}

// 1001/60000 of a second is 16,683,333.3 ns, which becomes 16,683,334. Rates of 1 and 240 still
// count, while 241, 1/2, zero and negative values fall back to 24.
INSTANTIATE_TEST_SUITE_P(rates, ndi_video_frame_period,
                         testing::Values(frame_period_row{30000, 1200, nanoseconds(40'000'000)},  // 25
                                         frame_period_row{60000, 1001, nanoseconds(16'683'334)},  // 59.94, rounded up
                                         frame_period_row{240, 1, nanoseconds(4'166'667)},        // the fastest counted
                                         frame_period_row{1, 1, nanoseconds(1'000'000'000)},      // the slowest counted
                                         frame_period_row{241, 1, period_of_24}, frame_period_row{1, 2, period_of_24},
                                         frame_period_row{0, 1, period_of_24}, frame_period_row{30000, 0, period_of_24},
                                         frame_period_row{0, 0, period_of_24}, frame_period_row{-25, 1, period_of_24},
                                         frame_period_row{25, -1, period_of_24}));

TEST(ndi_send_clock, an_audio_block_lasts_its_samples_at_its_rate) {
  EXPECT_EQ(ndi::audio_block_duration(48000, 480), nanoseconds(10'000'000));
  EXPECT_EQ(ndi::audio_block_duration(44100, 1), nanoseconds(22'676));  // rounded up
  // A rate of zero must give a zero length rather than a division by zero.
  EXPECT_EQ(ndi::audio_block_duration(0, 480), nanoseconds(0));
  EXPECT_EQ(ndi::audio_block_duration(48000, 0), nanoseconds(0));
}

TEST(ndi_send_clock, a_send_waits_only_when_it_comes_before_the_previous_one_allows) {
  const ndi::steady_time t0{std::chrono::seconds(100)};
  ndi::send_clock clock;
  EXPECT_EQ(ndi::send_release_time(clock, t0), t0) << "the first send goes at once";
  // After a send at t0 with a period of 40 ms, the next may leave at t0 + 40 ms. Both checks below
  // start from this one state: asking at 10 ms gives 40, asking at 90 ms gives 90.
  ndi::advance_send_clock(clock, t0, std::chrono::milliseconds(40));
  EXPECT_EQ(ndi::send_release_time(clock, t0 + std::chrono::milliseconds(10)), t0 + std::chrono::milliseconds(40));
  EXPECT_EQ(ndi::send_release_time(clock, t0 + std::chrono::milliseconds(90)), t0 + std::chrono::milliseconds(90))
      << "a late send is not held back further";
}

}  // namespace kavo_ndi_send_clock
