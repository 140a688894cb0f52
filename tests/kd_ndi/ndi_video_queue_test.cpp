// The NDI output's video side through the recorder: the bounded queue, the delay every frame waits,
// and a buffer given back on every path a frame takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/ndi/ndi_output.h"
#include "platform/ndi/ndi_recorder.h"
#include "tests/kd_ndi/ndi_test_frames.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace ndi_video_queue_cases {

namespace recorder = kavo::platform::ndi::recorder;
using kavo::test::ndi_probe_frame;
using kavo::test::wait_until;
using std::chrono::milliseconds;

class ndi_video_queue : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::reset();
    ASSERT_TRUE(output.start());
  }
  void TearDown() override {
    recorder::release(recorder::send_kind::video);
    output.stop();
  }

  // Holds the video thread inside its first send, so that what follows is queued behind it.
  void hold_thread_in_a_send(const ndi_probe_frame& first) {
    recorder::hold(recorder::send_kind::video);
    output.push(first.data());
    ASSERT_TRUE(wait_until([] { return recorder::waiting_at_gate(recorder::send_kind::video) == 1; }));
  }

  static std::vector<std::unique_ptr<ndi_probe_frame>> probes(size_t count, int rate_N = 30000, int rate_D = 1001) {
    std::vector<std::unique_ptr<ndi_probe_frame>> frames;
    for (size_t i = 0; i < count; ++i) frames.push_back(std::make_unique<ndi_probe_frame>(rate_N, rate_D));
    return frames;
  }

  kd::ndi_output output;
};

TEST_F(ndi_video_queue, without_delay_two_frames_wait_and_a_third_is_dropped_with_its_buffer) {
  const ndi_probe_frame in_flight;
  hold_thread_in_a_send(in_flight);
  const auto frames = probes(3);
  const kd::ndi_push_result results[] = {output.push(frames[0]->data()), output.push(frames[1]->data()),
                                         output.push(frames[2]->data())};
  EXPECT_EQ(results[0], kd::ndi_push_result::queued);
  EXPECT_EQ(results[1], kd::ndi_push_result::queued);
  EXPECT_EQ(results[2], kd::ndi_push_result::queue_full) << "the caller hears of the drop, to count it";
  EXPECT_EQ(output.video_queue_length(), 2u);
  EXPECT_TRUE(frames[0]->held_by_output());
  EXPECT_TRUE(frames[1]->held_by_output());
  EXPECT_FALSE(frames[2]->held_by_output()) << "the push past the bound gives its buffer back at once";

  recorder::release(recorder::send_kind::video);
  ASSERT_TRUE(wait_until([] { return recorder::counts().video_sends == 3; }));
  ASSERT_TRUE(wait_until([&] { return !frames[1]->held_by_output(); }));
  EXPECT_FALSE(in_flight.held_by_output());
  EXPECT_FALSE(frames[0]->held_by_output());
  const auto sent = recorder::video_sends();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].data_address, in_flight.address());
  EXPECT_EQ(sent[1].data_address, frames[0]->address());
  EXPECT_EQ(sent[2].data_address, frames[1]->address());
}

// The delays are long enough that no frame falls due while the test pushes.
TEST_F(ndi_video_queue, with_a_delay_the_queue_holds_its_bound_and_drops_the_push_past_it) {
  struct delayed_case {
    const char* name;
    int32_t delay_ms;
    int rate_N;
    int rate_D;
    size_t bound;
  };
  const delayed_case cases[] = {
      {"3000 ms at 29.97", 3000, 30000, 1001, 94},
      {"2000 ms at an unusable rate counts 24 fps", 2000, 30000, 0, 52},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(output.set_video_delay_ms(c.delay_ms));
    const auto frames = probes(c.bound + 1, c.rate_N, c.rate_D);
    for (const auto& f : frames) output.push(f->data());
    EXPECT_EQ(output.video_queue_length(), c.bound) << c.name;
    EXPECT_TRUE(frames[c.bound - 1]->held_by_output()) << c.name;
    EXPECT_FALSE(frames[c.bound]->held_by_output()) << c.name;
    output.stop();
    EXPECT_EQ(recorder::counts().video_sends, 0u) << c.name;
    ASSERT_TRUE(output.start());
  }
}

TEST_F(ndi_video_queue, an_unusable_rate_is_logged_once_per_rate) {
  kavo::test::log_capture log;
  ASSERT_TRUE(output.set_video_delay_ms(2000));
  const auto unusable = probes(3, 30000, 0);
  for (const auto& f : unusable) output.push(f->data());
  const auto usable = probes(2);
  for (const auto& f : usable) output.push(f->data());
  EXPECT_EQ(log.count("30000/0 is unusable"), 1u) << log.text();
  EXPECT_EQ(log.count("is unusable"), 1u) << log.text();
}

TEST_F(ndi_video_queue, every_frame_is_sent_no_earlier_than_its_push_plus_the_delay) {
  constexpr int32_t delay_ms = 150;
  ASSERT_TRUE(output.set_video_delay_ms(delay_ms));
  const auto frames = probes(4, 60, 1);
  std::vector<std::chrono::steady_clock::time_point> pushed;
  for (const auto& f : frames) {
    pushed.push_back(std::chrono::steady_clock::now());
    output.push(f->data());
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(wait_until([] { return recorder::counts().video_sends == 4; }));
  const auto sent = recorder::video_sends();
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].data_address, frames[i]->address()) << "in push order";
    EXPECT_GE(sent[i].returned_at, pushed[i] + milliseconds(delay_ms)) << "frame " << i;
  }
}

TEST_F(ndi_video_queue, a_shorter_delay_wakes_the_thread_for_the_frames_already_waiting) {
  ASSERT_TRUE(output.set_video_delay_ms(3000));
  const ndi_probe_frame frame;
  const auto pushed = std::chrono::steady_clock::now();
  output.push(frame.data());
  std::this_thread::sleep_for(milliseconds(50));  // the thread is asleep until the frame falls due
  EXPECT_EQ(recorder::counts().video_sends, 0u);
  ASSERT_TRUE(output.set_video_delay_ms(0));
  // Left asleep, the thread would send at 3000 ms.
  ASSERT_TRUE(wait_until([] { return recorder::counts().video_sends == 1; }, milliseconds(2000)));
  EXPECT_LT(recorder::video_sends().at(0).returned_at, pushed + milliseconds(2500));
}

TEST_F(ndi_video_queue, a_delay_outside_its_range_is_refused) {
  kavo::test::log_capture log;
  ASSERT_TRUE(output.set_video_delay_ms(120));
  EXPECT_FALSE(output.set_video_delay_ms(-1));
  EXPECT_FALSE(output.set_video_delay_ms(3001));
  EXPECT_EQ(output.video_delay_ms(), 120);
  EXPECT_EQ(log.count("ndi_output::set_video_delay_ms"), 2u) << log.text();
}

TEST_F(ndi_video_queue, stop_gives_back_every_queued_frame) {
  ASSERT_TRUE(output.set_video_delay_ms(3000));
  const auto frames = probes(10);
  for (const auto& f : frames) output.push(f->data());
  ASSERT_EQ(output.video_queue_length(), 10u);
  output.stop();
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_FALSE(frames[i]->held_by_output()) << "frame " << i;
  EXPECT_EQ(output.video_queue_length(), 0u);
  EXPECT_EQ(recorder::counts().video_sends, 0u);
}

TEST(ndi_video_queue_stopped, a_push_while_the_output_is_not_running_gives_the_buffer_back) {
  recorder::reset();
  kd::ndi_output output;
  const ndi_probe_frame before_start;
  EXPECT_EQ(output.push(before_start.data()), kd::ndi_push_result::not_running);
  EXPECT_FALSE(before_start.held_by_output());

  ASSERT_TRUE(output.start());
  output.stop();
  const ndi_probe_frame after_stop;
  output.push(after_stop.data());
  EXPECT_FALSE(after_stop.held_by_output());
  EXPECT_EQ(output.video_queue_length(), 0u);
  EXPECT_EQ(recorder::counts().video_sends, 0u);
}

// Pushes racing stop: whatever was queued before stop drained the queue went back there, and anything
// pushed during or after stop goes back at once. No buffer is left held.
TEST(ndi_video_queue_stopped, pushes_during_stop_leave_no_buffer_held) {
  recorder::reset();
  constexpr size_t frame_count = 64;
  std::vector<std::unique_ptr<ndi_probe_frame>> frames;
  for (size_t i = 0; i < frame_count; ++i) frames.push_back(std::make_unique<ndi_probe_frame>(240, 1));
  kd::ndi_output output;
  ASSERT_TRUE(output.start());
  ASSERT_TRUE(output.set_video_delay_ms(3000));  // nothing falls due: the frames wait in the queue
  std::atomic<size_t> pushed{0};
  std::thread pusher([&] {
    for (const auto& f : frames) {
      output.push(f->data());
      pushed.fetch_add(1);
    }
  });
  ASSERT_TRUE(wait_until([&] { return pushed.load() >= frame_count / 4; }));
  output.stop();
  pusher.join();
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_FALSE(frames[i]->held_by_output()) << "frame " << i;
}

// Polls without sleeping: the cycles below stop the output the moment the video thread is about to
// sleep, which a sleeping poll would miss by milliseconds.
template <class Condition>
bool spin_until(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Stop while the video thread is between testing `running` and sleeping on an empty queue: right after
// start, and right after it gave back the buffer of the frame it sent. It must be woken either way, or
// the join never returns. The cycles run on a thread of their own so that a hang fails the test.
TEST(ndi_video_queue_stopped, start_push_stop_cycles_never_hang) {
  recorder::reset();
  constexpr int cycles = 200;
  auto finished = std::make_shared<std::atomic<int>>(-1);  // the cycle reached, -1 while running
  std::thread cycling([finished] {
    const ndi_probe_frame frame(240, 1);
    kd::ndi_output output;
    int i = 0;
    for (; i < cycles; ++i) {
      if (!output.start()) break;
      if (i % 2 == 1) {
        recorder::hold(recorder::send_kind::video);
        output.push(frame.data());
        if (!spin_until([] { return recorder::waiting_at_gate(recorder::send_kind::video) == 1; })) break;
        recorder::release(recorder::send_kind::video);
        if (!spin_until([&] { return !frame.held_by_output(); })) break;
      }
      output.stop();
      if (frame.held_by_output()) break;
    }
    output.stop();
    finished->store(i);
  });
  if (!wait_until([&] { return finished->load() >= 0; }, std::chrono::seconds(60))) {
    cycling.detach();  // stuck in a join: the process ends with it
    FAIL() << "stop hung";
  }
  cycling.join();
  EXPECT_EQ(finished->load(), cycles) << "a cycle failed";
  EXPECT_TRUE(recorder::open_senders().empty());
}

}  // namespace ndi_video_queue_cases
