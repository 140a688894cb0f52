// The recorder's video sends as the display's output relies on them: synchronous, read over the extent
// of the frame's layout and no further, paced by the frame rate when the sender clocks video.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_recorder.h"
#include "tests/platform_ndi/guarded_buffer.h"
#include "tests/support/wait_until.h"

namespace kavo_ndi_recorder_video {

namespace recorder = kavo::platform::ndi::recorder;

// These tests send video frames through a sender that closes itself at the end of its scope and
// compare what the recorder kept with what was sent. They cover the kept fields and copies,
// synthesized timecodes, how far a frame is read, pacing, the gate that holds sends back and the
// limited window of records. frame_of builds the frames, and a test then changes the fields it is
// about. Recorder state is shared by the whole program, so each test calls reset before it opens
// its sender, and sets capture after the reset when it needs pixels.
struct open_sender {
  explicit open_sender(bool clock_video = false) {
    NDIlib_send_create_t settings;
    settings.p_ndi_name = "Recorder Test";
    settings.clock_video = clock_video;
    handle = NDIlib_send_create(&settings);
  }
  // Closing here also covers a test that a failed ASSERT leaves early, so no open sender is left
  // for the next test.
  ~open_sender() { NDIlib_send_destroy(handle); }
  // A copy would hold the same handle, and the sender would be destroyed twice.
  open_sender(const open_sender&) = delete;
  open_sender& operator=(const open_sender&) = delete;
  NDIlib_send_instance_t handle = nullptr;
};

// The frame only points at data, so the caller must keep the buffer alive until the send returns.
// The default rate of 30000/1200 is 25 frames a second, and the stride is in bytes, not pixels.
NDIlib_video_frame_v2_t frame_of(std::uint8_t* data, NDIlib_FourCC_video_type_e fourcc, int xres, int yres,
                                 int stride) {
  NDIlib_video_frame_v2_t frame;
  frame.xres = xres;
  frame.yres = yres;
  frame.FourCC = fourcc;
  frame.frame_rate_N = 30000;
  frame.frame_rate_D = 1200;
  frame.frame_format_type = NDIlib_frame_format_type_progressive;
  frame.timecode = NDIlib_send_timecode_synthesize;
  frame.p_data = data;
  frame.line_stride_in_bytes = stride;
  return frame;
}

void fill_pattern(std::uint8_t* data, std::size_t size, int seed) {
  // The cast keeps the low 8 bits: seed 5 gives 5, 36, 67 and so on. As 31 is odd, the pattern
  // repeats only after 256 bytes, so a shifted or missing byte shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(seed));
}

TEST(ndi_recorder_video, keeps_every_field_and_a_copy_of_the_metadata) {
  recorder::reset();
  recorder::set_capture({.checksums = true, .contents = true});
  open_sender sender;
  ASSERT_NE(sender.handle, nullptr);
  // Three BGRA pixels take 12 bytes, so a stride of 16 leaves 4 bytes of padding in each of the 3
  // rows.
  std::vector<std::uint8_t> pixels(16 * 3);
  fill_pattern(pixels.data(), pixels.size(), 5);
  std::string metadata = "<ndi_color_info transfer=\"bt_2100_pq\" matrix=\"bt_2100\" primaries=\"bt_2100\" /> ";
  NDIlib_video_frame_v2_t frame = frame_of(pixels.data(), NDIlib_FourCC_type_BGRA, 3, 3, 16);
  frame.frame_rate_N = 60000;
  frame.frame_rate_D = 1001;
  frame.picture_aspect_ratio = 1.25f;
  frame.timecode = 987654321;
  frame.p_metadata = metadata.c_str();
  frame.timestamp = 5;
  NDIlib_send_send_video_v2(sender.handle, &frame);
  const std::string sent_metadata = metadata;
  // The new text has the same length and is written over the characters p_metadata points to, so a
  // recorder that kept the pointer would now show a run of x.
  metadata.assign(metadata.size(), 'x');  // the caller reuses its text once the call has returned

  const std::vector<recorder::video_send> sends = recorder::video_sends();
  ASSERT_EQ(sends.size(), 1u) << recorder::last_refusal();
  const recorder::video_send& kept = sends[0];
  EXPECT_EQ(kept.sequence, 1u);
  EXPECT_EQ(kept.xres, 3);
  EXPECT_EQ(kept.yres, 3);
  EXPECT_EQ(kept.fourcc, kavo_ndi_fourcc('B', 'G', 'R', 'A'));
  EXPECT_EQ(kept.frame_rate_N, 60000);
  EXPECT_EQ(kept.frame_rate_D, 1001);
  EXPECT_EQ(kept.picture_aspect_ratio, 1.25f);
  EXPECT_EQ(kept.frame_format_type, 1);
  EXPECT_EQ(kept.timecode, 987654321);
  EXPECT_EQ(kept.sent_timecode, 987654321) << "a timecode given is sent as it is";
  EXPECT_FALSE(kept.timecode_synthesized);
  EXPECT_EQ(kept.line_stride_in_bytes, 16);
  EXPECT_EQ(kept.data_address, reinterpret_cast<std::uintptr_t>(pixels.data()));
  EXPECT_TRUE(kept.has_metadata);
  EXPECT_EQ(kept.metadata, sent_metadata);
  EXPECT_EQ(kept.timestamp, 5);
  EXPECT_EQ(kept.extent_bytes, pixels.size());
  EXPECT_EQ(kept.pixels, pixels) << "the stride's padding is part of the frame";
  EXPECT_NE(kept.checksum, 0u);
  // The sender is still in scope and therefore open, so its record can be looked up and its id
  // matched with the one kept in the send.
  const std::vector<recorder::sender_record> senders = recorder::open_senders();
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(kept.sender, senders[0].id);
  EXPECT_EQ(senders[0].name, "Recorder Test");
  EXPECT_FALSE(senders[0].has_groups);
}

TEST(ndi_recorder_video, a_timecode_to_synthesize_counts_100ns_units_from_the_senders_first_send) {
  recorder::reset();
  open_sender sender;
  std::vector<std::uint8_t> pixels(8 * 2);
  NDIlib_video_frame_v2_t frame = frame_of(pixels.data(), NDIlib_FourCC_type_UYVY, 4, 2, 8);
  NDIlib_send_send_video_v2(sender.handle, &frame);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  NDIlib_send_send_video_v2(sender.handle, &frame);

  const std::vector<recorder::video_send> sends = recorder::video_sends();
  ASSERT_EQ(sends.size(), 2u) << recorder::last_refusal();
  EXPECT_TRUE(sends[0].timecode_synthesized);
  // The record keeps both values: timecode is the marker the caller passed in, sent_timecode the
  // number put in its place.
  EXPECT_EQ(sends[0].timecode, NDIlib_send_timecode_synthesize);
  EXPECT_EQ(sends[0].sent_timecode, 0);
  EXPECT_TRUE(sends[1].timecode_synthesized);
  EXPECT_GE(sends[1].sent_timecode, 200'000) << "20 ms later in 100 ns units";
  const auto between =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sends[1].returned_at - sends[0].returned_at);
  // The division drops the remainder: 20,000,150 ns between the returns gives 200,001 units.
  // Equality holds only while the recorder takes the timecode and returned_at from the same clock
  // reading, so two separate readings would break this test.
  EXPECT_EQ(sends[1].sent_timecode, between.count() / 100);
}

// A buffer as its owner holds it, and the way the owner gives it up once the send has returned.
struct held_buffer {
  std::uint8_t* data = nullptr;
  // The function holds a share of the buffer's owner, so the owner object lives for as long as
  // this function or a copy of it does.
  std::function<void()> give_up;
};

struct given_up_buffer_row {
  const char* name;
  std::function<held_buffer(std::size_t size)> make;
};

void PrintTo(const given_up_buffer_row& row, std::ostream* out) { *out << row.name; }

// The fixture adds nothing of its own; it ties the row type to the suite, and each parameterized
// suite here needs its own.
class ndi_recorder_given_up_buffer : public testing::TestWithParam<given_up_buffer_row> {};

// A buffer the caller frees (heap: the address sanitizer watches it) or makes inaccessible (pages: any
// build faults) right after the send returns: later sends and every inspection leave it alone.
TEST_P(ndi_recorder_given_up_buffer, is_never_touched_after_the_send_returns) {
  recorder::reset();
  recorder::set_capture({.checksums = true, .contents = true});
  open_sender sender;
  // A UYVY pixel is 2 bytes, so the stride is 16 and the whole frame 16 x 4 = 64 bytes.
  constexpr int xres = 8, yres = 4, stride = xres * 2;
  constexpr std::size_t size = stride * yres;
  std::vector<std::uint8_t> expected(size);
  fill_pattern(expected.data(), size, 9);

  held_buffer buffer = GetParam().make(size);
  std::memcpy(buffer.data, expected.data(), size);
  NDIlib_video_frame_v2_t frame = frame_of(buffer.data, NDIlib_FourCC_type_UYVY, xres, yres, stride);
  NDIlib_send_send_video_v2(sender.handle, &frame);
  // The buffer goes away between the two sends, so both the second send and the later reading of
  // the records run without it.
  buffer.give_up();
  std::vector<std::uint8_t> next(size);
  NDIlib_video_frame_v2_t next_frame = frame_of(next.data(), NDIlib_FourCC_type_UYVY, xres, yres, stride);
  NDIlib_send_send_video_v2(sender.handle, &next_frame);

  const std::vector<recorder::video_send> sends = recorder::video_sends();
  ASSERT_EQ(sends.size(), 2u) << recorder::last_refusal();
  // The comparison uses the separate copy because the buffer itself can no longer be read.
  EXPECT_EQ(sends[0].pixels, expected);
  // Only the pointer's value is compared; reading through it here would fault or touch freed
  // memory.
  EXPECT_EQ(sends[0].data_address, reinterpret_cast<std::uintptr_t>(buffer.data));
}

const given_up_buffer_row given_up_buffer_rows[] = {
    {"freed_heap",
     [](std::size_t size) {
       // std::function needs a callable that can be copied, which a lambda holding a unique_ptr is
       // not, so the unique_ptr sits inside a shared_ptr. Calling reset on the inner pointer frees
       // the memory at that moment, however many copies of the lambda remain.
       auto owner = std::make_shared<std::unique_ptr<std::uint8_t[]>>(std::make_unique<std::uint8_t[]>(size));
       return held_buffer{owner->get(), [owner] { owner->reset(); }};
     }},
    {"revoked_pages",
     [](std::size_t size) {
       auto owner = std::make_shared<kavo_ndi_tests::guarded_buffer>(size);
       return held_buffer{owner->data(), [owner] { owner->revoke(); }};
     }},
};

INSTANTIATE_TEST_SUITE_P(buffers, ndi_recorder_given_up_buffer, testing::ValuesIn(given_up_buffer_rows),
                         [](const testing::TestParamInfo<given_up_buffer_row>& row_info) {
                           return std::string(row_info.param.name);
                         });

// stride and extent are in bytes, xres and yres in pixels. The extent covers all planes and
// includes the padding at the end of each row.
struct extent_row {
  const char* name;
  NDIlib_FourCC_video_type_e fourcc;
  int xres, yres, stride;
  std::size_t extent;
};

void PrintTo(const extent_row& row, std::ostream* out) { *out << row.name; }

class ndi_recorder_extent : public testing::TestWithParam<extent_row> {};

// Each frame sits in a buffer of exactly its layout's extent with an inaccessible page right after
// it: a read past the end faults, and a change of the last byte must change the checksum, so the read
// reached it.
TEST_P(ndi_recorder_extent, a_frame_is_read_whole_and_no_further) {
  const extent_row& row = GetParam();
  recorder::reset();
  recorder::set_capture({.checksums = true, .contents = true});
  open_sender sender;
  kavo_ndi_tests::guarded_buffer buffer(row.extent);
  fill_pattern(buffer.data(), buffer.size(), 3);
  NDIlib_video_frame_v2_t frame = frame_of(buffer.data(), row.fourcc, row.xres, row.yres, row.stride);
  NDIlib_send_send_video_v2(sender.handle, &frame);
  // XOR with a non-zero value is certain to change the byte, whatever the pattern put there. The
  // second frame therefore differs from the first in its last byte alone.
  buffer.data()[row.extent - 1] ^= 0x5a;
  NDIlib_send_send_video_v2(sender.handle, &frame);

  const std::vector<recorder::video_send> sends = recorder::video_sends();
  ASSERT_EQ(sends.size(), 2u) << recorder::last_refusal();
  EXPECT_EQ(sends[0].extent_bytes, row.extent);
  // The buffer now holds what the second send read, so it is compared with that send; the first
  // one kept the old last byte.
  EXPECT_EQ(sends[1].pixels, std::vector<std::uint8_t>(buffer.data(), buffer.data() + row.extent));
  EXPECT_NE(sends[0].checksum, sends[1].checksum) << "the last byte of the frame was not read";
}

// The extents are written out as products to show their origin: P216 gives 12 x 3 x 2 = 72 bytes,
// or 96 with the padded stride of 16, UYVY 12 x 3 = 36 and BGRA 20 x 3 = 60. Leaving out P216's
// second plane would halve its extent.
INSTANTIATE_TEST_SUITE_P(layouts, ndi_recorder_extent,
                         testing::Values(
                             // Two planes of stride x yres: the Y plane, then the interleaved CbCr plane.
                             extent_row{"P216", NDIlib_FourCC_type_P216, 6, 3, 12, 12 * 3 * 2},
                             extent_row{"P216_with_padding", NDIlib_FourCC_type_P216, 6, 3, 16, 16 * 3 * 2},
                             extent_row{"UYVY", NDIlib_FourCC_type_UYVY, 6, 3, 12, 12 * 3},
                             extent_row{"BGRA", NDIlib_FourCC_type_BGRA, 5, 3, 20, 20 * 3}),
                         [](const testing::TestParamInfo<extent_row>& row_info) {
                           return std::string(row_info.param.name);
                         });

struct pacing_row {
  const char* name;
  int frame_rate_N, frame_rate_D;
  // The shortest time allowed between two sends, written out by hand so that the test does not
  // repeat the calculation it checks.
  std::chrono::nanoseconds period;
  int frames;
};

void PrintTo(const pacing_row& row, std::ostream* out) { *out << row.name; }

class ndi_recorder_pacing : public testing::TestWithParam<pacing_row> {};

TEST_P(ndi_recorder_pacing, clocked_video_sent_flat_out_leaves_at_the_frame_rate) {
  const pacing_row& row = GetParam();
  recorder::reset();
  open_sender sender(/*clock_video=*/true);
  std::vector<std::uint8_t> pixels(8 * 2);
  NDIlib_video_frame_v2_t frame = frame_of(pixels.data(), NDIlib_FourCC_type_UYVY, 4, 2, 8);
  frame.frame_rate_N = row.frame_rate_N;
  frame.frame_rate_D = row.frame_rate_D;
  const auto started = std::chrono::steady_clock::now();
  // The loop does not wait by itself, so the spacing must come from the send call.
  for (int i = 0; i < row.frames; ++i) NDIlib_send_send_video_v2(sender.handle, &frame);
  const auto took = std::chrono::steady_clock::now() - started;

  // The first frame does not wait, so 6 frames at 40 ms take at least 5 periods, 200 ms.
  EXPECT_GE(took, (row.frames - 1) * row.period);
  const std::vector<recorder::video_send> sends = recorder::video_sends();
  ASSERT_EQ(sends.size(), static_cast<std::size_t>(row.frames)) << recorder::last_refusal();
  for (std::size_t i = 1; i < sends.size(); ++i) {
    // The total alone would also pass if one long wait were followed by a burst, so each gap
    // between neighbours is checked as well.
    EXPECT_GE(sends[i].returned_at - sends[i - 1].returned_at, row.period) << "send " << i;
  }
}

// 1200/30000 of a second is 40 ms. The other two rows, a zero denominator and 1000 frames a
// second, fall back to 24, and 1/24 of a second rounded up is 41,666,667 ns.
INSTANTIATE_TEST_SUITE_P(
    rates, ndi_recorder_pacing,
    testing::Values(pacing_row{"fps_25", 30000, 1200, std::chrono::milliseconds(40), 6},
                    // No usable rate: counted as 24 frames a second.
                    pacing_row{"no_denominator", 30000, 0, std::chrono::nanoseconds(41'666'667), 4},
                    pacing_row{"faster_than_any_display", 1000, 1, std::chrono::nanoseconds(41'666'667), 4}),
    [](const testing::TestParamInfo<pacing_row>& row_info) { return std::string(row_info.param.name); });

TEST(ndi_recorder_video, a_held_gate_keeps_video_sends_waiting_until_it_is_released) {
  recorder::reset();
  open_sender sender;
  std::vector<std::uint8_t> pixels(8 * 2);
  NDIlib_video_frame_v2_t frame = frame_of(pixels.data(), NDIlib_FourCC_type_UYVY, 4, 2, 8);
  // The gate must be closed before the thread starts, or the send could slip through first.
  recorder::hold(recorder::send_kind::video);
  std::thread video_thread([&] { NDIlib_send_send_video_v2(sender.handle, &frame); });
  // This waits until the send has really reached the gate. Without it the zero count below could
  // just mean that the thread had not run yet.
  ASSERT_TRUE(kavo::test::wait_until([] { return recorder::waiting_at_gate(recorder::send_kind::video) == 1; }));

  // The audio gate is open: audio goes on while video waits.
  std::vector<float> samples(2 * 4, 0.25f);
  NDIlib_audio_frame_interleaved_32f_t block;
  block.sample_rate = 48000;
  block.no_channels = 2;
  block.no_samples = 4;
  block.p_data = samples.data();
  // This runs on the main thread through the same sender, so it would hang here if a held video
  // send also blocked audio.
  NDIlib_util_send_send_audio_interleaved_32f(sender.handle, &block);
  EXPECT_EQ(recorder::counts().float32_sends, 1u);
  EXPECT_EQ(recorder::counts().video_sends, 0u);

  // The release has to come before the join, which would otherwise wait forever for a send that
  // cannot finish.
  recorder::release(recorder::send_kind::video);
  video_thread.join();
  EXPECT_EQ(recorder::waiting_at_gate(recorder::send_kind::video), 0u);
  EXPECT_EQ(recorder::counts().video_sends, 1u) << recorder::last_refusal();
}

TEST(ndi_recorder_video, only_the_last_window_of_sends_is_kept_while_the_counters_go_on) {
  recorder::reset();
  open_sender sender;
  std::vector<std::uint8_t> pixels(8 * 2);
  NDIlib_video_frame_v2_t frame = frame_of(pixels.data(), NDIlib_FourCC_type_UYVY, 4, 2, 8);
  std::vector<std::int16_t> samples(2 * 8);
  NDIlib_audio_frame_interleaved_16s_t block;
  block.sample_rate = 48000;
  block.no_channels = 2;
  block.no_samples = 8;
  block.p_data = samples.data();
  // Six sends more than the window push out the six oldest records, so the oldest one kept is
  // number 7.
  const std::size_t sent = recorder::window + 6;
  for (std::size_t i = 0; i < sent; ++i) {
    NDIlib_send_send_video_v2(sender.handle, &frame);
    // Video and audio take turns, yet both lists below begin at 7: each kind has its own numbering
    // and its own window, and neither pushes out the other's records.
    NDIlib_util_send_send_audio_interleaved_16s(sender.handle, &block);
  }

  const std::vector<recorder::video_send> video = recorder::video_sends();
  ASSERT_EQ(video.size(), recorder::window);
  EXPECT_EQ(video.front().sequence, 7u);
  EXPECT_EQ(video.back().sequence, sent);
  const std::vector<recorder::audio_send> audio = recorder::audio_sends();
  ASSERT_EQ(audio.size(), recorder::window);
  EXPECT_EQ(audio.front().sequence, 7u);
  // The counters include the six sends whose records are gone.
  EXPECT_EQ(recorder::counts().video_sends, sent);
  EXPECT_EQ(recorder::counts().pcm16_sends, sent);
}

}  // namespace kavo_ndi_recorder_video
