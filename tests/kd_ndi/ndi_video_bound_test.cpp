// The video queue's bound: enough frames to cover the video delay at the stream's rate, counted by the
// system's rate rule when the frame's own rate is unusable.
#include <gtest/gtest.h>

#include <cstdint>

#include "KavoDisplayCommon/ndi/ndi_video_bound.h"

namespace ndi_video_bound_cases {

struct bound_case {
  const char* name;
  int32_t delay_ms;
  int rate_N;
  int rate_D;
  size_t frames;
  bool rate_unusable;
};

TEST(ndi_video_bound, covers_the_delay_at_the_counted_rate) {
  const bound_case cases[] = {
      {"no delay", 0, 30000, 1001, 2, false},
      {"a negative delay is none", -40, 30000, 1001, 2, false},
      {"no delay needs no rate", 0, 30000, 0, 2, false},
      {"500 ms at 29.97", 500, 30000, 1001, 19, false},
      {"5000 ms counts as 3000", 5000, 30000, 1001, 94, false},
      {"3000 ms at 29.97", 3000, 30000, 1001, 94, false},
      {"100 ms at 30 is exactly 3 frames", 100, 30, 1, 7, false},
      {"1 ms takes one frame", 1, 30, 1, 5, false},
      {"3000 ms at 240 is held at 400", 3000, 240, 1, 400, false},
      {"denominator 0 counts 24 fps", 500, 30000, 0, 16, true},
      {"negative denominator counts 24 fps", 500, 30000, -1001, 16, true},
      {"negative rate counts 24 fps", 500, -30, 1, 16, true},
      {"a rate above the ceiling counts 24 fps", 500, 1000, 1, 16, true},
  };
  for (const auto& c : cases) {
    const kd::ndi_video_bound bound = kd::ndi_video_queue_bound(c.delay_ms, c.rate_N, c.rate_D);
    EXPECT_EQ(bound.frames, c.frames) << c.name;
    EXPECT_EQ(bound.rate_unusable, c.rate_unusable) << c.name;
  }
}

}  // namespace ndi_video_bound_cases
