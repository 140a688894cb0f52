// The test host's render rate follows the project's rule: a rate that is not finite or lies outside
// 1..240 counts as 24, and says so once. Below one frame a second the host would sleep minutes between
// frames, deaf to a stop, and at 1e-300 its frame interval would not fit the clock's integer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/log_capture.h"
#include "tools/ofx_host/frame_rate.h"

namespace {

struct rate_case {
  double requested;
  double used;
};

class host_frame_rate : public ::testing::TestWithParam<rate_case> {};

TEST_P(host_frame_rate, counts_unusable_rates_as_24) {
  kavo::test::log_capture log;
  EXPECT_EQ(kavo::ofx_host::render_rate(GetParam().requested), GetParam().used);
  const bool replaced = GetParam().used != GetParam().requested;
  EXPECT_EQ(log.count("rendering at 24"), replaced ? 1u : 0u) << log.text();
}

INSTANTIATE_TEST_SUITE_P(rates, host_frame_rate,
                         ::testing::Values(rate_case{25.0, 25.0}, rate_case{240.0, 240.0}, rate_case{1.0, 1.0},
                                           rate_case{0.5, 24.0}, rate_case{1e-300, 24.0}, rate_case{0.0, 24.0},
                                           rate_case{-5.0, 24.0}, rate_case{240.5, 24.0},
                                           rate_case{std::numeric_limits<double>::infinity(), 24.0},
                                           rate_case{std::numeric_limits<double>::quiet_NaN(), 24.0}));

}  // namespace
