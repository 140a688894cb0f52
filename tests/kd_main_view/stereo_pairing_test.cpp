// Stereo eyes as the receive thread delivers them: pairs from matching eyes in either order, a lone eye
// queued as mono once something else arrives, and a pair that meets a full queue dropped whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "tests/kd_main_view/main_view_fixture.h"

namespace {
using kavo::network::frame_flags;
using kavo::network::image_header;
using kavo::network::pixel_format;
using kavo::network::to_bits;

constexpr uint32_t left_bit = to_bits(frame_flags::stereo_left);
constexpr uint32_t right_bit = to_bits(frame_flags::stereo_right);
constexpr uint32_t sbs_bit = to_bits(frame_flags::stereo_sbs);

// One delivered frame: its eye ('L', 'R' or 'M' for mono), pair id and what else sets it apart. The
// tag is its position in the sequence, its time the same, so the queue keeps them in sending order.
struct sent {
  char eye;
  uint64_t pair_id = 7;
  uint32_t width = 4;
  uint32_t bytes_per_pixel = 4;
  pixel_format format = pixel_format::RGB8U;
};

// A queued frame as the test reads it: tags of both payloads (-1: none) and the eye bits and pair id
// left in its header.
struct queued {
  int tag;
  int tag2;
  uint32_t eye_bits;
  uint64_t pair_id;
  bool operator==(const queued&) const = default;
};

std::ostream& operator<<(std::ostream& out, const queued& q) {
  return out << "{" << q.tag << "," << q.tag2 << ",bits " << q.eye_bits << ",pair " << q.pair_id << "}";
}

struct stereo_case {
  const char* name;
  std::vector<sent> frames;
  std::vector<queued> queue;  // in leaving order
  std::optional<int> waiting_left, waiting_right;
};

void PrintTo(const stereo_case& c, std::ostream* out) { *out << c.name; }

class stereo_pairing : public ::testing::TestWithParam<stereo_case> {
 protected:
  void SetUp() override { kd::test::shared_memory_pool(); }
  void TearDown() override {
    view.shutdown();
    EXPECT_TRUE(kd::test::memory_pool_whole());
  }

  void deliver(const std::vector<sent>& frames) {
    int tag = 0;
    for (const sent& s : frames) {
      image_header h = kd::test::frame_header(tag);
      h.flags = sbs_bit | (s.eye == 'L' ? left_bit : s.eye == 'R' ? right_bit : 0u);
      h.pair_id = s.eye == 'M' ? 0 : s.pair_id;
      h.width = s.width;
      h.bytes_per_pixel = s.bytes_per_pixel;
      h.pixel_format = s.format;
      view.handle_image(kd::test::tagged_payload(tag), h);
      ++tag;
    }
  }

  std::vector<queued> drain() {
    std::vector<queued> out;
    for (const kd::frame_data& f : view.take_queued_frames()) {
      out.push_back({kd::test::tag_of(f.data), kd::test::tag_of(f.data2), f.header.flags & (left_bit | right_bit),
                     f.header.pair_id});
      kd::release_frame_memory(f);
    }
    return out;
  }

  // A frame's tag is its time.
  static std::optional<int> tag_waiting(const std::optional<image_header>& eye) {
    return eye ? std::optional<int>(static_cast<int>(eye->time)) : std::nullopt;
  }

  kd::MainView view;
};

TEST_P(stereo_pairing, queues_pairs_and_monos) {
  deliver(GetParam().frames);
  const kd::MainView::queue_snapshot queue = view.snapshot_queue();
  EXPECT_EQ(tag_waiting(queue.waiting_left), GetParam().waiting_left);
  EXPECT_EQ(tag_waiting(queue.waiting_right), GetParam().waiting_right);
  EXPECT_EQ(drain(), GetParam().queue);
  EXPECT_EQ(view.counts.dropped_frames.load(), 0);
}

const queued mono_left_0{0, -1, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    table, stereo_pairing,
    ::testing::Values(
        stereo_case{"left_then_right", {{'L'}, {'R'}}, {{0, 1, left_bit, 7}}, {}, {}},
        stereo_case{"right_then_left", {{'R'}, {'L'}}, {{1, 0, left_bit, 7}}, {}, {}},
        stereo_case{"two_lefts", {{'L'}, {'L'}}, {mono_left_0}, 1, {}},
        stereo_case{"pair_id_0_never_pairs", {{'L', 0}, {'R', 0}, {'M'}}, {mono_left_0, {1, -1, 0, 0}, {2, -1, 0, 0}}, {}, {}},
        stereo_case{"other_pair_id", {{'L', 7}, {'R', 8}}, {mono_left_0}, {}, 1},
        stereo_case{"other_width", {{'L'}, {'R', 7, 8}, {'M'}}, {mono_left_0, {1, -1, 0, 0}, {2, -1, 0, 0}}, {}, {}},
        stereo_case{"other_bytes_per_pixel", {{'L'}, {'R', 7, 4, 3}, {'M'}}, {mono_left_0, {1, -1, 0, 0}, {2, -1, 0, 0}}, {}, {}},
        stereo_case{"bytes_per_pixel_beyond_the_low_3_bits_match", {{'L', 7, 4, 4}, {'R', 7, 4, 12}}, {{0, 1, left_bit, 7}}, {}, {}},
        stereo_case{"other_format",
                    {{'L'}, {'R', 7, 4, 4, pixel_format::BGRA_2_10_10_10}, {'M'}},
                    {mono_left_0, {1, -1, 0, 0}, {2, -1, 0, 0}},
                    {},
                    {}},
        stereo_case{"mono_flushes_a_waiting_left", {{'L'}, {'M'}}, {mono_left_0, {1, -1, 0, 0}}, {}, {}},
        stereo_case{"mono_flushes_a_waiting_right", {{'R'}, {'M'}}, {{0, -1, 0, 0}, {1, -1, 0, 0}}, {}, {}},
        stereo_case{"pair_then_lone_eye", {{'L'}, {'R'}, {'R', 9}}, {{0, 1, left_bit, 7}}, {}, 2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(stereo_pairing_full_queue, a_pair_that_meets_a_full_queue_takes_the_place_of_the_oldest_frame) {
  kd::test::shared_memory_pool();
  kd::MainView view;
  for (int tag = 0; tag < 16; ++tag) view.handle_image(kd::test::tagged_payload(tag), kd::test::frame_header(tag));
  for (uint32_t eye : {left_bit, right_bit}) {
    image_header h = kd::test::frame_header(20);
    h.flags = eye;
    h.pair_id = 3;
    view.handle_image(kd::test::tagged_payload(eye == left_bit ? 20 : 21), h);
  }
  EXPECT_EQ(view.counts.dropped_frames.load(), 1);
  EXPECT_EQ(view.counts.losses.of(kd::frame_loss::queue_full), 1u);
  const auto in_use = kd::test::tags_in_use();
  EXPECT_EQ(in_use.size(), 17u) << "15 single frames and the pair's two eyes";
  EXPECT_EQ(std::count(in_use.begin(), in_use.end(), 0), 0) << "the oldest frame was given back";
  EXPECT_EQ(std::count(in_use.begin(), in_use.end(), 20) + std::count(in_use.begin(), in_use.end(), 21), 2);
  view.shutdown();
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

}  // namespace
