// The frame publisher's buffers and frames in flight: pooled per context, bounded, and given back
// whatever happens to a frame's completion.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/ofx_src/publisher_doubles.h"

namespace {
using namespace kavo;
using namespace std::chrono_literals;

frame_options at_scaling(int scaling) {
  frame_options options;
  options.scaling = scaling;
  return options;
}

TEST(frame_publisher, at_most_four_frames_of_a_context_are_in_flight) {
  RemoteProcessor publisher;
  test::immediate_processor processor;
  processor.hold = true;
  test::recording_sink sink;
  test::small_frame frame;
  const auto publish = [&] {
    return publisher.process(processor, nullptr, frame.pixels.data(), frame.view(), sink, at_scaling(0), nullptr, 0);
  };
  for (int i = 0; i < RemoteProcessor::max_frames_in_flight; ++i) ASSERT_TRUE(publish()) << i;
  EXPECT_FALSE(publish());
  EXPECT_EQ(publisher.frames_not_published(), 1u);
  // Another context is not held up by this one.
  EXPECT_TRUE(
      publisher.process(processor, nullptr, frame.pixels.data(), frame.view(), sink, at_scaling(1), nullptr, 0));
  EXPECT_FALSE(publisher.wait_idle(std::chrono::steady_clock::now() + 20ms));

  processor.held.front()();  // one send completes
  processor.held.erase(processor.held.begin());
  EXPECT_TRUE(publish());
  // A compaction that never completes gives its place back when its completion is dropped.
  processor.held.pop_back();
  EXPECT_TRUE(publish());
  for (auto& completion : processor.held) completion();
  processor.held.clear();
  EXPECT_TRUE(publisher.wait_idle(std::chrono::steady_clock::now() + 1s));
  EXPECT_EQ(sink.headers.size(), 6u);
}

TEST(frame_publisher, buffers_are_reused_per_size_and_come_back_after_a_failed_send) {
  RemoteProcessor publisher;
  test::immediate_processor processor;
  test::recording_sink sink;
  test::small_frame frame;
  const auto publish = [&](int scaling) {
    return publisher.process(processor, nullptr, frame.pixels.data(), frame.view(), sink, at_scaling(scaling), nullptr,
                             0);
  };
  sink.refuse_next = true;  // the completion must stop the exception and still return the buffer
  ASSERT_TRUE(publish(0));
  ASSERT_TRUE(publish(0));
  ASSERT_TRUE(publish(1));
  ASSERT_TRUE(publish(0));
  ASSERT_EQ(processor.outputs.size(), 4u);
  EXPECT_EQ(processor.outputs[1], processor.outputs[0]);
  EXPECT_EQ(processor.outputs[3], processor.outputs[0]);
  EXPECT_EQ(sink.headers.size(), 3u);
  ASSERT_EQ(sink.payloads.size(), 3u);
  EXPECT_EQ(sink.payloads[1].size(), 4u * 4 * 2);  // half of 8 x 4, 4 bytes per pixel
  EXPECT_EQ(sink.headers[1].width, 4u);
  EXPECT_EQ(sink.headers[1].height, 2u);
  EXPECT_TRUE(publisher.wait_idle(std::chrono::steady_clock::now() + 1s));
}

// The render catches the failure; the frames that failed hold no place among those in flight.
TEST(frame_publisher, a_buffer_that_cannot_be_had_fails_only_its_frame) {
  RemoteProcessor publisher;
  test::immediate_processor processor;
  constexpr int refused = RemoteProcessor::max_frames_in_flight + 1;
  processor.refused_allocations = refused;
  test::recording_sink sink;
  test::small_frame frame;
  for (int i = 0; i < refused; ++i)
    EXPECT_THROW(
        publisher.process(processor, nullptr, frame.pixels.data(), frame.view(), sink, at_scaling(0), nullptr, 0),
        std::bad_alloc);
  EXPECT_TRUE(publisher.wait_idle(std::chrono::steady_clock::now() + 1s));
  EXPECT_TRUE(
      publisher.process(processor, nullptr, frame.pixels.data(), frame.view(), sink, at_scaling(0), nullptr, 0));
  EXPECT_EQ(sink.headers.size(), 1u);
}

TEST(frame_publisher, thumbnails_are_copied_and_not_sent) {
  RemoteProcessor publisher;
  test::immediate_processor processor;
  test::recording_sink sink;
  test::small_frame frame;
  frame_options options;
  options.thumbnail = true;
  EXPECT_FALSE(publisher.process(processor, nullptr, frame.pixels.data(), frame.view(), sink, options, nullptr, 0));
  EXPECT_EQ(processor.copies, 1);
  EXPECT_TRUE(processor.outputs.empty());
  EXPECT_TRUE(sink.headers.empty());
}

}  // namespace
