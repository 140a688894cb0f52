// A consumer pops exactly the samples it asks for, across the producer's blocks, as float or as 16-bit
// PCM, with a header describing what it got.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "tests/kd_audio/audio_hub_test_blocks.h"

namespace audio_hub_reads_cases {

// Samples that encode their own block and place are pushed, so a pop can be checked for exactly
// which samples it returned and in what order. The tests pop across block borders, with arguments
// that must be refused, as 16-bit PCM and after a clear. Pops on one subscription build on each
// other: a block taken in part keeps its rest for the next pop, and the expected positions follow
// from the calls before.
constexpr uint64_t frames = 480;
constexpr int32_t channels = 2;
constexpr size_t block_samples = frames * channels;

// Sample i of block b holds b x 10000 + i, so every popped sample names its block and place.
float mark(int block, size_t index) { return static_cast<float>(block * 10000 + static_cast<int>(index)); }

void push_marked_blocks(kd::AudioManager& hub, int count) {
  for (int b = 0; b < count; ++b) {
    std::vector<float> samples(block_samples);
    for (size_t i = 0; i < block_samples; ++i) samples[i] = mark(b, i);
    const auto bytes = kavo::test::float_bytes(samples);
    // Block b carries time stamp 100 + b, so a pop's time stamp names the block it came from.
    hub.push_audio_frame(kavo::test::audio_block_header(frames, channels, 32, bytes.size()), bytes.data(), 0,
                         100 + b);
  }
}

// The first position counts within the popped output and the last one within the block, since a
// pop may start in the middle of a block. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void expect_marks(const std::vector<float>& out, size_t from, size_t count, int block, size_t first_index) {
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(out[from + i], mark(block, first_index + i)) << "sample " << from + i;
  }
}

TEST(audio_hub_reads, a_pop_takes_exactly_its_count_across_blocks) {
  kd::AudioManager hub;
  const uint32_t id = hub.subscribe({}, 8);
  push_marked_blocks(hub, 3);

  std::vector<float> out;
  kavo::network::audio_header header;
  int64_t time_stamp = 0;
  // 1000 samples are all 960 of block 0 and the first 40 of block 1. The header describes the
  // result, not a pushed block: 1000 / 2 = 500 frames and 1000 x 4 = 4000 bytes.
  ASSERT_TRUE(hub.pop_samples_float(id, 1000, out, header, &time_stamp));
  ASSERT_EQ(out.size(), 1000u);
  expect_marks(out, 0, 960, 0, 0);
  expect_marks(out, 960, 40, 1, 0);
  EXPECT_EQ(header.frames, 500u);
  EXPECT_EQ(header.size, 4000u);
  EXPECT_EQ(header.bits_per_sample, 32);
  EXPECT_EQ(header.channels, channels);
  EXPECT_EQ(header.sample_rate, 48000);
  EXPECT_EQ(time_stamp, 101) << "the last block touched";
  // 2880 - 1000 = 1880, which includes the 920 unread samples of block 1.
  EXPECT_EQ(hub.get_available_samples(id), 3 * block_samples - 1000) << "the split block's rest counts";

  ASSERT_TRUE(hub.pop_samples_float(id, 100, out, header, nullptr));
  ASSERT_EQ(out.size(), 100u);
  expect_marks(out, 0, 100, 1, 40);

  // 1100 samples are gone, so this pop gets the remaining 1780: 820 from block 1, starting at
  // sample 140, and all 960 of block 2. A short result still counts as success.
  ASSERT_TRUE(hub.pop_samples_float(id, 10'000, out, header, &time_stamp)) << "more than is queued";
  ASSERT_EQ(out.size(), 3 * block_samples - 1100);
  expect_marks(out, 0, block_samples - 140, 1, 140);
  expect_marks(out, block_samples - 140, block_samples, 2, 0);
  EXPECT_EQ(header.frames, out.size() / channels);
  EXPECT_EQ(time_stamp, 102);

  EXPECT_FALSE(hub.pop_samples_float(id, 10, out, header, nullptr)) << "nothing left";
  // A failed pop empties the output, so samples of the previous pop cannot be taken for new ones.
  EXPECT_TRUE(out.empty());
}

TEST(audio_hub_reads, a_pop_that_takes_nothing_fails_and_leaves_the_header_alone) {
  kd::AudioManager hub;
  const uint32_t id = hub.subscribe({}, 8);
  push_marked_blocks(hub, 1);
  struct refusal {
    const char* name;
    uint32_t id;
    size_t count;
  };
  for (const refusal r : {refusal{"count 0", id, 0}, refusal{"unknown id", id + 1, 10}, refusal{"id 0", 0, 10}}) {
    SCOPED_TRACE(r.name);
    std::vector<float> floats(3, 1.0f);
    std::vector<uint8_t> bytes(3, 1);
    kavo::network::audio_header header;
    // A value no pop here would produce, to show that a refused pop does not write the header.
    header.frames = 77;
    EXPECT_FALSE(hub.pop_samples_float(r.id, r.count, floats, header, nullptr));
    EXPECT_FALSE(hub.pop_samples(r.id, r.count, bytes, header));
    EXPECT_TRUE(floats.empty());
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(header.frames, 77u);
  }
  EXPECT_EQ(hub.get_available_samples(id), block_samples) << "nothing was taken";
}

TEST(audio_hub_reads, pcm16_pops_clip_at_full_scale_and_truncate_toward_zero) {
  struct pcm_case {
    float in;
    int16_t out;
  };
  constexpr float infinity = std::numeric_limits<float>::infinity();
  // Scaling is by 32767 on both sides, so -1.0 gives -32767 and not -32768. 0.5 gives 16383.5, cut
  // to 16383, and -0.5 gives -16383 where rounding down would give -16384. Infinities clip like
  // other large values, and NaN becomes 0.
  const std::vector<pcm_case> cases = {
      {-1.5f, -32767}, {-1.0f, -32767}, {-0.5f, -16383}, {0.5f, 16383}, {1.0f, 32767},      {1.5f, 32767},
      {0.0f, 0},       {-infinity, -32767}, {infinity, 32767}, {std::nanf(""), 0},
  };
  std::vector<float> in;
  for (const auto& c : cases) in.push_back(c.in);
  const auto bytes = kavo::test::float_bytes(in);
  kd::AudioManager hub;
  const uint32_t id = hub.subscribe({}, 8);
  // The ten values travel as five stereo frames, so the number of cases has to stay even.
  hub.push_audio_frame(kavo::test::audio_block_header(in.size() / 2, 2, 32, bytes.size()), bytes.data(), 0, 0);

  std::vector<uint8_t> out;
  kavo::network::audio_header header;
  ASSERT_TRUE(hub.pop_samples(id, in.size(), out, header));
  ASSERT_EQ(out.size(), cases.size() * 2);
  EXPECT_EQ(header.bits_per_sample, 16);
  EXPECT_EQ(header.size, out.size());
  EXPECT_EQ(header.frames, cases.size() / 2);
  for (size_t i = 0; i < cases.size(); ++i) {
    // The cast to 16 bits restores the sign: bytes 0x01 and 0x80 make 0x8001, which is -32767.
    const int16_t sample = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));  // little-endian
    EXPECT_EQ(sample, cases[i].out) << "from " << cases[i].in;
  }
}

TEST(audio_hub_reads, clearing_drops_the_queue_and_the_block_being_read) {
  kd::AudioManager hub;
  const uint32_t id = hub.subscribe({}, 8);
  push_marked_blocks(hub, 2);
  std::vector<float> out;
  kavo::network::audio_header header;
  // Taking 10 samples leaves block 0 partly read with block 1 still queued, so the clear has both
  // to drop.
  ASSERT_TRUE(hub.pop_samples_float(id, 10, out, header, nullptr));
  hub.clear_queue(id);
  EXPECT_EQ(hub.get_available_samples(id), 0u);
  EXPECT_FALSE(hub.pop_samples_float(id, 10, out, header, nullptr));

  push_marked_blocks(hub, 1);
  ASSERT_TRUE(hub.pop_samples_float(id, 10, out, header, nullptr));
  // The new block is numbered 0 again. A leftover of the old one would start at sample 10 instead.
  expect_marks(out, 0, 10, 0, 0);
}

}  // namespace audio_hub_reads_cases
