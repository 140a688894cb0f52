// The hub converts each block once to float by its width, reads no further than the block's size, and
// drops blocks whose shape it cannot trust.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KavoDisplayCommon/audio/audio_frame.h"
#include "KavoDisplayCommon/audio/audio_manager.h"
#include "tests/kd_audio/audio_hub_test_blocks.h"
#include "tests/support/log_capture.h"

namespace audio_hub_conversion_cases {

using kavo::test::audio_block_header;

// Raw bytes and a header are turned into an audio frame, and its float samples, duration and kept
// header are compared with tables of expected values. Most tests build the frame directly, so
// conversion is seen without any queue. One checks the acceptance rule by itself, and the last
// sends good and bad blocks through a hub to show that the rule is applied before a block is
// queued. The header's frames and channels decide how long the result is, while its size and the
// data pointer decide how much is read.
constexpr uint64_t frames = 480;
constexpr int32_t channels = 2;
constexpr size_t samples = frames * channels;

template <class T>
std::vector<T> padded(std::vector<T> head, size_t length, T fill) {
  // The head keeps its values and only the added places take the fill. A head longer than the
  // length would be cut off.
  head.resize(length, fill);
  return head;
}

std::vector<uint8_t> filled_bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

TEST(audio_hub_conversion, a_block_becomes_floats_by_its_width) {
  struct conversion_case {
    const char* name;
    int32_t bits_per_sample;
    std::vector<uint8_t> bytes;
    std::vector<float> expected;
  };
  // The 16-bit values are divided by 32768, so 16384 becomes 0.5 and the fill of 8192 becomes
  // 0.25. These results are exact in float, which is why plain equality works. The unsupported
  // widths get nonzero bytes, so their silence must come from the conversion and not from the
  // input.
  const std::vector<conversion_case> cases = {
      {"16-bit scaled by 2^-15", 16, kavo::test::pcm16_bytes(padded<int16_t>({-32768, 32767, 16384, -1}, samples, 8192)),
       padded<float>({-1.0f, 32767.0f / 32768.0f, 0.5f, -1.0f / 32768.0f}, samples, 0.25f)},
      {"32-bit copied", 32, kavo::test::float_bytes(padded<float>({1.5f, -0.25f, 1e-7f}, samples, -0.75f)),
       padded<float>({1.5f, -0.25f, 1e-7f}, samples, -0.75f)},
      {"24-bit silent", 24, filled_bytes(samples * 3, 0x55), std::vector<float>(samples, 0.0f)},
      {"8-bit silent", 8, filled_bytes(samples, 0x55), std::vector<float>(samples, 0.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two times differ, so swapping them would show.
    const kd::AudioFrame frame(audio_block_header(frames, channels, c.bits_per_sample, c.bytes.size()),
                               c.bytes.data(), 7, 11);
    EXPECT_EQ(frame.samples, c.expected);
    EXPECT_EQ(frame.header.bits_per_sample, c.bits_per_sample) << "the header is kept as received";
    EXPECT_EQ(frame.receive_time, 7u);
    EXPECT_EQ(frame.time_stamp, 11);
  }
}

TEST(audio_hub_conversion, a_header_claiming_more_than_its_buffer_reads_only_the_buffer) {
  // Exactly 100 bytes on the heap, so the address sanitizer reports any read past them.
  constexpr size_t buffer_bytes = 100;
  const auto buffer = std::make_unique<uint8_t[]>(buffer_bytes);
  // Two such bytes make 0x4040, about 0.5 after scaling, and four make a float of about 3.0, so a
  // zero sample can only mean that the buffer was not read there.
  for (size_t i = 0; i < buffer_bytes; ++i) buffer[i] = 0x40;  // nonzero in both widths

  struct width_case {
    int32_t bits_per_sample;
    size_t samples_in_buffer;
  };
  // The 100 bytes hold 100 / 2 = 50 samples at 16 bits and 100 / 4 = 25 at 32 bits, while the
  // header claims 960.
  for (const width_case c : {width_case{16, 50}, width_case{32, 25}}) {
    SCOPED_TRACE(c.bits_per_sample);
    const kd::AudioFrame frame(audio_block_header(frames, channels, c.bits_per_sample, buffer_bytes), buffer.get(),
                               0, INT64_MIN);
    // This has to be an ASSERT: the loop below indexes up to the claimed length and would run past
    // a shorter vector.
    ASSERT_EQ(frame.samples.size(), samples) << "the block keeps the length its header gives";
    for (size_t i = 0; i < samples; ++i) {
      if (i < c.samples_in_buffer) {
        ASSERT_NE(frame.samples[i], 0.0f) << "sample " << i << " is in the buffer";
      } else {
        ASSERT_EQ(frame.samples[i], 0.0f) << "sample " << i << " lies past the buffer";
      }
    }
  }
}

TEST(audio_hub_conversion, a_block_without_data_has_no_samples_and_its_duration_comes_from_the_rate) {
  const std::vector<uint8_t> bytes(samples * 2, 0x40);
  struct shape_case {
    const char* name;
    const uint8_t* data;
    uint64_t size;
    int32_t sample_rate;
    size_t expected_samples;
    int64_t expected_duration_ns;
  };
  // 480 frames at 48000 Hz last 10 ms. At 44100 Hz they last 10,884,353.7 ns, and the fraction is
  // cut off. A rate of zero or below gives 0 instead of a division, and a block without data still
  // has the duration its header implies.
  const std::vector<shape_case> cases = {
      {"48 kHz", bytes.data(), bytes.size(), 48000, samples, 10'000'000},
      {"44.1 kHz", bytes.data(), bytes.size(), 44100, samples, 10'884'353},
      {"rate 0", bytes.data(), bytes.size(), 0, samples, 0},
      {"negative rate", bytes.data(), bytes.size(), -48000, samples, 0},
      {"no data", nullptr, bytes.size(), 48000, 0, 10'000'000},
      {"size 0", bytes.data(), 0, 48000, 0, 10'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = audio_block_header(frames, channels, 16, c.size);
    header.sample_rate = c.sample_rate;
    const kd::AudioFrame frame(header, c.data, 0, INT64_MIN);
    EXPECT_EQ(frame.samples.size(), c.expected_samples);
    EXPECT_EQ(frame.duration_ns, c.expected_duration_ns);
  }
}

TEST(audio_hub_conversion, only_blocks_of_a_channel_or_more_within_the_wire_limit_are_acceptable) {
  // The limit counts float samples over all channels. Adding one frame after the division goes
  // past it whatever the remainder: (max / 3 + 1) x 3 is greater than max.
  constexpr uint64_t max_samples = kavo::network::max_audio_bytes / sizeof(float);
  struct shape_case {
    uint64_t frames;
    int32_t channels;
    bool acceptable;
  };
  const std::vector<shape_case> cases = {
      {480, 2, true},
      {0, 2, true},
      {480, 0, false},
      {480, -1, false},
      {480, INT32_MIN, false},
      {max_samples / 2, 2, true},
      {max_samples / 2 + 1, 2, false},
      {max_samples / 3 + 1, 3, false},
      {UINT64_MAX / 2 + 1, 2, false},  // frames x channels wraps to 0 in 64 bits
  };
  for (const auto& c : cases) {
    // The size passed here is 0 throughout, so an accepted shape does not depend on the block
    // having any bytes.
    EXPECT_EQ(kd::is_acceptable_audio_block(audio_block_header(c.frames, c.channels, 32, 0)), c.acceptable)
        << c.frames << " frames x " << c.channels << " channels";
  }
}

TEST(audio_hub_conversion, the_hub_drops_a_block_it_cannot_take_and_says_so) {
  const auto good = kavo::test::marked_float_block(frames, channels, 0.5f);
  const std::vector<uint8_t> small(100, 0x40);
  struct bad_case {
    const char* name;
    uint64_t frames;
    int32_t channels;
  };
  const std::vector<bad_case> cases = {
      {"no channels", frames, 0},
      {"negative channels", frames, -2},
      {"past the wire limit", kavo::network::max_audio_bytes / sizeof(float) / 2 + 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new hub for each case keeps the sample and log counts from adding up across cases.
    kd::AudioManager hub;
    const uint32_t id = hub.subscribe({}, 8);
    kavo::test::log_capture log;
    hub.push_audio_frame(good.header, good.bytes.data(), 0, 1);
    // Behind a good block the bad one would be the last block a pop touches, and lend it its header.
    hub.push_audio_frame(audio_block_header(c.frames, c.channels, 32, small.size()), small.data(), 0, 2);
    // Only the good block's 960 samples are queued; the bad one adds nothing.
    EXPECT_EQ(hub.get_available_samples(id), samples);
    EXPECT_EQ(log.count("AudioManager::push_audio_frame dropped"), 1u) << log.text();

    std::vector<float> out;
    kavo::network::audio_header header;
    int64_t time_stamp = 0;
    // Asking for 1000 samples, more than the good block's 960, makes the pop go on to any block
    // behind it. Time stamp 1 instead of 2 then shows that there was none.
    ASSERT_TRUE(hub.pop_samples_float(id, 1000, out, header, &time_stamp));
    EXPECT_EQ(out.size(), samples);
    EXPECT_EQ(header.channels, channels);
    EXPECT_EQ(header.frames, frames);
    EXPECT_EQ(time_stamp, 1);
  }
}

}  // namespace audio_hub_conversion_cases
