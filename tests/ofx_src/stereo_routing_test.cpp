// Stereo routing as the publisher applies it per context, with an injected steady clock: a right eye
// followed within 250 ms by a left eye of the same time is a pair sharing the time's bit pattern as
// pair id; everything else is mono.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "tests/ofx_src/publisher_doubles.h"

namespace {
using namespace kavo;

// Header flags expected on a frame routed as one eye of a pair; a mono frame expects 0.
constexpr uint32_t left_flag = 0x1000;
constexpr uint32_t right_flag = 0x2000;

struct step {
  int stream;
  RemoteEye eye;
  double time;
  int at_ms;       // on the injected clock
  uint32_t flags;  // expected
  // Also false for a pair at time 0.0: the bits of 0.0 are all zero, so its pair id is 0 and only
  // the flags show the pairing.
  bool paired;     // expected pair id: the time's bits (else 0)
};

struct routing_case {
  const char* name;
  std::vector<step> steps;
};

class stereo_routing : public ::testing::TestWithParam<routing_case> {};

TEST_P(stereo_routing, routes_each_frame) {
  int64_t now_ns = 1'000'000'000;
  // The clock captures now_ns by reference, so each assignment in the loop below moves the
  // publisher's time.
  RemoteProcessor publisher([&now_ns] { return now_ns; });
  test::immediate_processor processor;
  test::recording_sink sink;
  test::small_frame frame;
  const auto& steps = GetParam().steps;
  for (const step& s : steps) {
    // Widened before multiplying, because an int product would overflow from 2148 ms on. A step at
    // 100 ms reads as 1,100,000,000 ns.
    now_ns = 1'000'000'000 + int64_t{s.at_ms} * 1'000'000;
    frame_options options;
    options.stream_id = s.stream;
    options.eye = s.eye;
    options.time = s.time;
    ASSERT_TRUE(publisher.process(processor, nullptr, frame.pixels.data(), frame.view(), sink, options, nullptr, 0));
  }
  // Fatal on a mismatch, since the loop indexes headers and steps together.
  ASSERT_EQ(sink.headers.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(sink.headers[i].flags, steps[i].flags) << "frame " << i;
    // Compares bit patterns, not rounded values: time 4.0 gives pair id 0x4010000000000000.
    EXPECT_EQ(sink.headers[i].pair_id, steps[i].paired ? std::bit_cast<uint64_t>(steps[i].time) : 0u) << "frame " << i;
    // The header's time is a running count, not the step's time: three steps all at 4.0 must still
    // differ by exactly 1.0.
    if (i > 0) {
      EXPECT_EQ(sink.headers[i].time, sink.headers[i - 1].time + 1.0) << "one sequence over every frame";
    }
  }
}

const RemoteEye L = RemoteEye::left;
const RemoteEye R = RemoteEye::right;

// A right eye expects its flag and pair id at once, even where the left eye then comes too late at
// 300 ms. In the stream case, stream 1's left eye at 100 ms must not use up stream 0's wait, which
// still pairs at 150 ms.
INSTANTIATE_TEST_SUITE_P(
    routes, stereo_routing,
    ::testing::Values(
        routing_case{"right_then_left_100_ms_later_pair",
                     {{0, R, 4.0, 0, right_flag, true}, {0, L, 4.0, 100, left_flag, true}}},
        routing_case{"left_300_ms_later_is_mono_and_ends_the_wait",
                     {{0, R, 4.0, 0, right_flag, true}, {0, L, 4.0, 300, 0, false}, {0, L, 4.0, 310, 0, false}}},
        routing_case{
            "a_repeated_left_of_the_same_time_stays_paired",
            {{0, R, 4.0, 0, right_flag, true}, {0, L, 4.0, 100, left_flag, true}, {0, L, 4.0, 150, left_flag, true}}},
        routing_case{"a_left_of_a_new_time_after_a_pair_is_mono",
                     {{0, R, 4.0, 0, right_flag, true}, {0, L, 4.0, 100, left_flag, true}, {0, L, 5.0, 120, 0, false}}},
        routing_case{"time_zero_pairs_without_a_pair_id",
                     {{0, R, 0.0, 0, right_flag, false}, {0, L, 0.0, 100, left_flag, false}}},
        routing_case{"a_left_eye_alone_is_mono", {{0, L, 4.0, 0, 0, false}}},
        routing_case{
            "stream_ids_keep_their_own_pairs",
            {{0, R, 4.0, 0, right_flag, true}, {1, L, 4.0, 100, 0, false}, {0, L, 4.0, 150, left_flag, true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
