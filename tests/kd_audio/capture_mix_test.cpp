// The mix of an application's streams: frames are taken as far as every playing stream reaches, and a
// stream quiet for more than one block no longer holds the others back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/audio/ring_mix.h"

namespace {

using kd::AudioRingBuffer;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(capture_mix, frames_to_take_follow_the_playing_streams) {
  struct row {
    const char* what;
    size_t first, second;  // frames written into each ring, 0 = none since the reset
    int64_t later_ns;      // how long after the writes the mix looks
    size_t expected;
  };
  const row rows[] = {
      {"both playing: the fewer", 480, 200, 0, 200},
      {"one has nothing yet, just started: wait for it", 480, 0, 0, 0},
      {"both quiet for more than a block: the most", 480, 200, 2 * kd::idle_stream_ns, 480},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    AudioRingBuffer a, b;
    a.reset(2, 48000);
    b.reset(2, 48000);
    const std::vector<float> samples(960, 0.5f);
    if (r.first > 0) a.push(samples.data(), r.first, 2);
    if (r.second > 0) b.push(samples.data(), r.second, 2);
    const AudioRingBuffer* rings[] = {&a, &b};
    EXPECT_EQ(kd::mixable_frames(rings, 2, now_ns() + r.later_ns), r.expected);
  }
}

TEST(capture_mix, a_stream_quiet_for_a_block_counts_as_silence) {
  AudioRingBuffer playing, quiet;
  playing.reset(2, 48000);
  quiet.reset(2, 48000);
  const std::vector<float> samples(960, 0.5f);
  quiet.push(samples.data(), 100, 2);
  std::this_thread::sleep_for(std::chrono::nanoseconds(kd::idle_stream_ns + 5'000'000));
  playing.push(samples.data(), 480, 2);
  const AudioRingBuffer* rings[] = {&quiet, &playing};
  // Had the quiet stream been waited for, only its 100 frames could be taken.
  EXPECT_EQ(kd::mixable_frames(rings, 2, now_ns()), 480u);
}

TEST(capture_mix, streams_are_added_frame_by_frame_and_a_short_one_adds_what_it_has) {
  AudioRingBuffer a, b;
  a.reset(2, 48000);
  b.reset(2, 48000);
  const std::vector<float> left_right = {0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f};
  const std::vector<float> one_frame = {0.5f, 0.5f};
  a.push(left_right.data(), 3, 2);
  b.push(one_frame.data(), 1, 2);
  AudioRingBuffer* rings[] = {&a, &b};
  std::vector<float> out(6, 9.0f);
  kd::mix_rings(rings, 2, 3, out.data(), 2);
  EXPECT_EQ(out, (std::vector<float>{0.75f, 0.25f, 0.25f, -0.25f, 0.25f, -0.25f}));
  EXPECT_EQ(a.available(), 0u);
  EXPECT_EQ(b.available(), 0u);
}

}  // namespace
