// Frames the road did not show: the counts by cause, and the log line once per 10 s while frames are
// lost, on a clock of the test's own.
#include "KavoDisplayCommon/display/frame_losses.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kd::frame_loss;
// Nanoseconds in a second. The type has to be 64-bit, because the first report time, 10 s, is
// already 10'000'000'000.
constexpr int64_t second = 1'000'000'000;

// The seven dropped frames are late 3, queue full 1, upload refused 2 and decode failed 1; a call
// without a number counts one frame. The other ten, 5 at stream end and 5 for NDI, stay out of the
// sum.
TEST(frame_losses, the_dropped_count_is_every_cause_but_the_streams_end_and_the_ndi_losses_of_shown_frames) {
  kd::frame_loss_counts counts;
  counts.count(frame_loss::late, 3);
  counts.count(frame_loss::queue_full);
  counts.count(frame_loss::upload_refused, 2);
  counts.count(frame_loss::decode_failed);
  counts.count(frame_loss::stream_end, 5);
  counts.count(frame_loss::ndi_output_full, 4);
  counts.count(frame_loss::ndi_late);
  EXPECT_EQ(counts.of(frame_loss::late), 3u);
  EXPECT_EQ(counts.of(frame_loss::stream_end), 5u);
  EXPECT_EQ(counts.dropped(), 7u);
}

// The rows share one counter and run in time order, so a row's line depends on those above it: the
// decode failure at 15 s stands alone in the line at 20 s because the line at 10 s used up the
// earlier counts.
TEST(frame_losses, a_line_once_per_period_while_frames_are_lost_with_the_counts_of_that_period) {
  kd::frame_loss_counts counts;
  struct step {
    int64_t at_s;
    frame_loss lost;  // counted before the call, unless `none`
    // Zero makes the row a step of the clock alone, and `lost` is then ignored.
    uint32_t frames;
    std::string line;
  };
  const std::string quiet;
  // Stream-end frames alone bring no line at 40 s, while NDI losses alone do at 50 s. The NDI
  // clause is left off when both its counts are zero.
  const step steps[] = {
      {0, frame_loss::late, 0, quiet},
      {3, frame_loss::late, 2, quiet},
      {9, frame_loss::queue_full, 1, quiet},
      {10, frame_loss::late, 0,
       "frames not shown in the last 10 s: late 2, queue full 1, upload refused 0, decode failed 0"},
      {15, frame_loss::decode_failed, 1, quiet},
      {20, frame_loss::late, 0,
       "frames not shown in the last 10 s: late 0, queue full 0, upload refused 0, decode failed 1"},
      {30, frame_loss::late, 0, quiet},
      {35, frame_loss::stream_end, 4, quiet},
      {40, frame_loss::late, 0, quiet},
      {45, frame_loss::ndi_output_full, 2, quiet},
      {50, frame_loss::late, 0,
       "frames not shown in the last 10 s: late 0, queue full 0, upload refused 0, decode failed 0; shown but not "
       "sent over NDI: output full 2, read back late 0"},
      {55, frame_loss::ndi_late, 1, quiet},
      {57, frame_loss::late, 1, quiet},
      {60, frame_loss::late, 0,
       "frames not shown in the last 10 s: late 1, queue full 0, upload refused 0, decode failed 0; shown but not "
       "sent over NDI: output full 0, read back late 1"},
      {70, frame_loss::late, 0, quiet},
  };
  for (const step& s : steps) {
    if (s.frames > 0) counts.count(s.lost, s.frames);
    EXPECT_EQ(counts.report_due(s.at_s * second), s.line) << "at " << s.at_s << " s";
  }
}

}  // namespace
