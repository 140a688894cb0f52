// The ring between the tap's I/O thread and the processing thread: whole blocks or nothing, counts
// that stay right across the wrap, at most 16 channels.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "KavoDisplayCommon/audio/audio_ring_buffer.h"

namespace {

using kd::AudioRingBuffer;

std::vector<float> ramp(size_t frames, int channels, float start) {
  std::vector<float> v(frames * channels);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(capture_ring, a_block_fits_whole_or_is_dropped_as_one_overrun) {
  // With k frames in the ring a block of 47999 - k fits (one frame always stays empty).
  for (size_t k : {size_t{0}, size_t{1}, size_t{480}, size_t{47998}}) {
    SCOPED_TRACE(k);
    AudioRingBuffer ring;
    ring.reset(2, 48000);
    if (k > 0) {
      ASSERT_TRUE(ring.push(ramp(k, 2, 0).data(), k, 2));
    }
    const size_t fits = AudioRingBuffer::capacity_frames - 1 - k;
    if (fits > 0) {
      const std::vector<float> block = ramp(fits, 2, 0);
      EXPECT_TRUE(ring.push(block.data(), fits, 2));
      EXPECT_EQ(ring.available(), k + fits);
      EXPECT_EQ(ring.overruns(), 0u);
    }
    // One frame more than the ring holds: the whole block goes, and counts once.
    AudioRingBuffer fresh;
    fresh.reset(2, 48000);
    if (k > 0) {
      ASSERT_TRUE(fresh.push(ramp(k, 2, 0).data(), k, 2));
    }
    const std::vector<float> too_big = ramp(fits + 1, 2, 0);
    EXPECT_FALSE(fresh.push(too_big.data(), fits + 1, 2));
    EXPECT_EQ(fresh.available(), k);
    EXPECT_EQ(fresh.overruns(), 1u);
  }
}

TEST(capture_ring, positions_wrap_with_the_right_counts_and_samples) {
  AudioRingBuffer ring;
  ring.reset(2, 48000);
  std::vector<float> out(30000 * 2);
  for (int round = 0; round < 5; ++round) {  // 150000 frames: three wraps
    SCOPED_TRACE(round);
    const std::vector<float> block = ramp(30000, 2, static_cast<float>(round));
    ASSERT_TRUE(ring.push(block.data(), 30000, 2));
    EXPECT_EQ(ring.available(), 30000u);
    EXPECT_EQ(ring.free_frames(), 47999u - 30000u);
    ASSERT_EQ(ring.read(out.data(), 20000, 2), 20000u);
    EXPECT_EQ(ring.available(), 10000u);
    ASSERT_EQ(ring.read(out.data() + 40000, 30000, 2), 10000u);  // asks more than is there
    EXPECT_EQ(out, block);
    EXPECT_EQ(ring.available(), 0u);
  }
  EXPECT_EQ(ring.overruns(), 0u);
}

TEST(capture_ring, channels_are_capped_at_16_and_missing_ones_read_as_zeros) {
  AudioRingBuffer ring;
  ring.reset(20, 48000);
  EXPECT_EQ(ring.channels(), 16);
  const std::vector<float> seventeen = ramp(4, 17, 1);
  EXPECT_FALSE(ring.push(seventeen.data(), 4, 17));
  EXPECT_EQ(ring.overruns(), 0u);  // refused, not dropped for room
  EXPECT_FALSE(ring.push(seventeen.data(), 0, 2));

  ring.reset(2, 48000);
  const std::vector<float> stereo = ramp(3, 2, 1);
  ASSERT_TRUE(ring.push(stereo.data(), 3, 2));
  std::vector<float> out(3 * 4, -1.0f);
  ASSERT_EQ(ring.read(out.data(), 3, 4), 3u);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0}));

  const float* planes[2] = {stereo.data(), stereo.data() + 3};
  ASSERT_TRUE(ring.push_planar(planes, 3, 2));
  std::vector<float> interleaved(6);
  ASSERT_EQ(ring.read(interleaved.data(), 3, 2), 3u);
  EXPECT_EQ(interleaved, (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

}  // namespace
