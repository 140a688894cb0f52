// The WAV dump's header always describes the whole file: the dump ends before its data outgrows the
// header's 32-bit sizes, and a long time limit does not wrap into a short one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "KavoDisplayCommon/audio/wav_dump.h"
#include "tests/support/temp_dir.h"

namespace {

uint32_t u32_at(const std::vector<char>& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

std::vector<char> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

kavo::network::audio_header block_header(uint64_t frames, int rate, int channels) {
  kavo::network::audio_header h;
  h.frames = frames;
  h.sample_rate = rate;
  h.channels = channels;
  h.bits_per_sample = 32;
  h.size = frames * channels * 4;
  return h;
}

TEST(capture_wav_dump, the_dump_ends_before_its_data_outgrows_the_header) {
  kavo::test::temp_dir dir;
  kd::WavDump dump;
  ASSERT_TRUE(dump.start(dir.file("a.wav"), 0));
  dump.set_max_data_bytes_for_tests(10000);  // room for 2 blocks of 480 stereo frames (3840 bytes each)
  const std::vector<float> samples(960, 0.5f);
  for (int i = 0; i < 4; ++i) dump.record(block_header(480, 48000, 2), samples.data());
  EXPECT_FALSE(dump.is_active());
  EXPECT_EQ(dump.frames_written(), 960u);
  const std::vector<char> file = read_all(dir.file("a.wav"));
  ASSERT_EQ(file.size(), 44u + 2 * 3840);
  EXPECT_EQ(std::string(file.data(), 4), "RIFF");
  EXPECT_EQ(u32_at(file, 4), file.size() - 8);
  EXPECT_EQ(u32_at(file, 40), file.size() - 44);
}

TEST(capture_wav_dump, a_long_limit_does_not_wrap_into_a_short_one) {
  // 89479 s x 48000 Hz passes 2^32 frames: computed in 32 bits it would end the dump after 24704 frames.
  kavo::test::temp_dir dir;
  kd::WavDump dump;
  ASSERT_TRUE(dump.start(dir.file("b.wav"), 89479));
  const std::vector<float> samples(960, 0.5f);
  for (int i = 0; i < 60; ++i) dump.record(block_header(480, 48000, 2), samples.data());
  EXPECT_TRUE(dump.is_active());
  EXPECT_EQ(dump.frames_written(), 60u * 480);
}

TEST(capture_wav_dump, a_change_of_format_ends_the_dump_and_the_time_limit_holds) {
  kavo::test::temp_dir dir;
  const std::vector<float> samples(960, 0.5f);
  kd::WavDump changed;
  ASSERT_TRUE(changed.start(dir.file("c.wav"), 0));
  changed.record(block_header(480, 48000, 2), samples.data());
  changed.record(block_header(480, 44100, 2), samples.data());
  EXPECT_FALSE(changed.is_active());
  EXPECT_EQ(changed.frames_written(), 480u);

  kd::WavDump limited;
  ASSERT_TRUE(limited.start(dir.file("d.wav"), 1));
  for (int i = 0; i < 120 && limited.is_active(); ++i) limited.record(block_header(480, 48000, 2), samples.data());
  EXPECT_FALSE(limited.is_active());
  EXPECT_EQ(limited.frames_written(), 48000u);

  kd::WavDump unwritable;
  EXPECT_FALSE(unwritable.start(dir.file("no/such/folder.wav"), 0));
}

}  // namespace
