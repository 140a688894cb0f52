// Calls the recorder cannot take are refused: counted, with the reason kept, and nothing sent or kept,
// so a fault in the caller shows in the test that made it instead of as memory read at random.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_recorder.h"

namespace kavo_ndi_recorder_refusals {

namespace recorder = kavo::platform::ndi::recorder;

// A table of faulty calls is run against the recorder, one test per row. A row's call gets a
// freshly opened sender and makes one bad call, usually by way of a helper that builds a good
// frame or block and lets the row spoil one field. The test then checks that exactly one refusal
// was counted, that its reason contains reason_part and that no send was counted or kept. Last, it
// sends a good frame through the same sender, which must still work.
struct refused_call_row {
  const char* name;
  std::function<void(NDIlib_send_instance_t open_sender)> call;
  const char* reason_part;
};

// GoogleTest calls this to print the parameter in its messages; without it the row would appear as
// a dump of its raw bytes.
void PrintTo(const refused_call_row& row, std::ostream* out) { *out << row.name; }

// A frame that the recorder takes; each row spoils one thing.
NDIlib_video_frame_v2_t good_frame() {
  // The frame carries only a pointer, so the pixels are static to outlive this function. UYVY
  // takes 2 bytes a pixel: 4 pixels by 2 rows is 16 bytes.
  static std::vector<std::uint8_t> pixels(4 * 2 * 2);
  NDIlib_video_frame_v2_t frame;
  frame.xres = 4;
  frame.yres = 2;
  frame.FourCC = NDIlib_FourCC_type_UYVY;
  frame.frame_rate_N = 30000;
  frame.frame_rate_D = 1001;
  frame.frame_format_type = NDIlib_frame_format_type_progressive;
  frame.p_data = pixels.data();
  // This is the smallest stride that holds a row, 4 pixels of 2 bytes, so a row that lowers it by
  // a single byte is already refused.
  frame.line_stride_in_bytes = 8;
  return frame;
}

NDIlib_audio_frame_interleaved_16s_t good_block() {
  static std::vector<std::int16_t> samples(2 * 4);
  NDIlib_audio_frame_interleaved_16s_t block;
  block.sample_rate = 48000;
  block.no_channels = 2;
  block.no_samples = 4;
  block.p_data = samples.data();
  return block;
}

// Each call starts from a new good frame, so what one row spoils does not carry over into the
// next.
void send_video_with(NDIlib_send_instance_t sender, const std::function<void(NDIlib_video_frame_v2_t&)>& spoil) {
  NDIlib_video_frame_v2_t frame = good_frame();
  spoil(frame);
  NDIlib_send_send_video_v2(sender, &frame);
}

void send_audio_with(NDIlib_send_instance_t sender,
                     const std::function<void(NDIlib_audio_frame_interleaved_16s_t&)>& spoil) {
  NDIlib_audio_frame_interleaved_16s_t block = good_block();
  spoil(block);
  NDIlib_util_send_send_audio_interleaved_16s(sender, &block);
}

// The reasons are matched as parts of the full text, so a row names only the words that tell its
// refusal apart. Rewording a refusal in the recorder means changing the rows that quote it.
const refused_call_row refused_call_rows[] = {
    {"video_to_no_sender",
     [](NDIlib_send_instance_t) {
       NDIlib_video_frame_v2_t f = good_frame();
       NDIlib_send_send_video_v2(nullptr, &f);
     },
     "is not an open sender"},
    {"video_to_a_destroyed_sender",
     [](NDIlib_send_instance_t) {
       NDIlib_send_create_t settings;
       NDIlib_send_instance_t gone = NDIlib_send_create(&settings);
       // This handle was good until now and is not null, so a mere null check would let it
       // through. Making and closing this second sender are valid calls and add nothing to the
       // refusal count.
       NDIlib_send_destroy(gone);
       NDIlib_video_frame_v2_t frame = good_frame();
       NDIlib_send_send_video_v2(gone, &frame);
     },
     "is not an open sender"},
    {"null_frame", [](NDIlib_send_instance_t s) { NDIlib_send_send_video_v2(s, nullptr); }, "the frame is null"},
    {"layout_not_taken",
     [](NDIlib_send_instance_t s) {
       send_video_with(s, [](NDIlib_video_frame_v2_t& f) {
         // The enum is given a code built from its four letters, and the reason must spell those
         // letters out again.
         f.FourCC = static_cast<NDIlib_FourCC_video_type_e>(kavo_ndi_fourcc('N', 'V', '1', '2'));
       });
     },
     "FourCC NV12"},
    {"unset_layout",
     [](NDIlib_send_instance_t s) { send_video_with(s, [](NDIlib_video_frame_v2_t& f) { f.FourCC = {}; }); },
     "is not a layout this sender takes"},
    {"stride_shorter_than_a_row",
     [](NDIlib_send_instance_t s) {
       send_video_with(s, [](NDIlib_video_frame_v2_t& f) { f.line_stride_in_bytes = 7; });
     },
     "line stride 7 is shorter than a UYVY row of 4 pixels (8 bytes)"},
    {"P216_stride_shorter_than_a_row",
     [](NDIlib_send_instance_t s) {
       send_video_with(s, [](NDIlib_video_frame_v2_t& f) {
         // P216 has 2 bytes of luma for each pixel, so a row of 4 pixels needs 8 bytes and a
         // stride of 4 is too short.
         f.FourCC = NDIlib_FourCC_type_P216;
         f.line_stride_in_bytes = 4;
       });
     },
     "shorter than a P216 row"},
    {"BGRA_stride_of_a_UYVY_row",
     [](NDIlib_send_instance_t s) {
       // The stride stays at the 8 bytes of good_frame, enough for UYVY but half of what 4 BGRA
       // pixels of 4 bytes need.
       send_video_with(s, [](NDIlib_video_frame_v2_t& f) { f.FourCC = NDIlib_FourCC_type_BGRA; });
     },
     "shorter than a BGRA row of 4 pixels (16 bytes)"},
    {"empty_frame",
     [](NDIlib_send_instance_t s) { send_video_with(s, [](NDIlib_video_frame_v2_t& f) { f.yres = 0; }); },
     "frame size 4x0 is empty"},
    {"no_pixels",
     [](NDIlib_send_instance_t s) { send_video_with(s, [](NDIlib_video_frame_v2_t& f) { f.p_data = nullptr; }); },
     "p_data is null"},
    {"null_audio_block", [](NDIlib_send_instance_t s) { NDIlib_util_send_send_audio_interleaved_32f(s, nullptr); },
     "the block is null"},
    {"audio_without_a_rate",
     [](NDIlib_send_instance_t s) {
       send_audio_with(s, [](NDIlib_audio_frame_interleaved_16s_t& b) { b.sample_rate = 0; });
     },
     "is empty"},
    {"audio_without_samples",
     [](NDIlib_send_instance_t s) {
       send_audio_with(s, [](NDIlib_audio_frame_interleaved_16s_t& b) { b.no_samples = 0; });
     },
     "is empty"},
    {"audio_without_data",
     [](NDIlib_send_instance_t s) {
       send_audio_with(s, [](NDIlib_audio_frame_interleaved_16s_t& b) { b.p_data = nullptr; });
     },
     "p_data is null"},
    {"audio_to_no_sender",
     [](NDIlib_send_instance_t) {
       NDIlib_audio_frame_interleaved_16s_t b = good_block();
       NDIlib_util_send_send_audio_interleaved_16s(nullptr, &b);
     },
     "is not an open sender"},
    {"sender_without_settings", [](NDIlib_send_instance_t) { EXPECT_EQ(NDIlib_send_create(nullptr), nullptr); },
     "settings are null"},
    {"destroy_of_a_sender_never_made",
     [](NDIlib_send_instance_t) {
       // The address is valid and not null, but no create call ever returned it.
       int not_a_sender = 0;
       NDIlib_send_destroy(&not_a_sender);
     },
     "NDIlib_send_destroy"},
};

class ndi_recorder_refusals : public testing::TestWithParam<refused_call_row> {};

TEST_P(ndi_recorder_refusals, refuses_and_keeps_nothing) {
  recorder::reset();
  NDIlib_send_create_t settings;
  NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
  ASSERT_NE(sender, nullptr);
  GetParam().call(sender);
  const recorder::counters counts = recorder::counts();
  // The count must be exactly one, so a row whose call is refused twice, or which makes a second
  // bad call, fails here.
  EXPECT_EQ(counts.refused_calls, 1u);
  EXPECT_NE(recorder::last_refusal().find(GetParam().reason_part), std::string::npos) << recorder::last_refusal();
  EXPECT_EQ(counts.video_sends + counts.pcm16_sends + counts.float32_sends, 0u);
  EXPECT_TRUE(recorder::video_sends().empty());
  EXPECT_TRUE(recorder::audio_sends().empty());

  // The sender itself is still good.
  NDIlib_video_frame_v2_t frame = good_frame();
  // A refusal must leave nothing behind in the sender: this send has to be the first one counted.
  NDIlib_send_send_video_v2(sender, &frame);
  EXPECT_EQ(recorder::counts().video_sends, 1u) << recorder::last_refusal();
  NDIlib_send_destroy(sender);
}

INSTANTIATE_TEST_SUITE_P(calls, ndi_recorder_refusals, testing::ValuesIn(refused_call_rows),
                         [](const testing::TestParamInfo<refused_call_row>& row_info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and use only letters, digits and underscores.
                           return std::string(row_info.param.name);
                         });

}  // namespace kavo_ndi_recorder_refusals
