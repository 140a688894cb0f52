// The subscriber keeps libzmq's queue of a stream within its byte budget: the receive high-water mark
// follows the size of the stream's frames on the connection it has, and frames keep arriving intact.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network/zmq/client_zmq.h"
#include "network/zmq/receive_budget.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;

// Builds the log line expected for a frame size and its high-water mark, then has one publisher
// send three large and three small frames to one subscriber and looks for both lines. Since
// neither side is restarted between the sizes, the second line shows the mark changing while the
// stream runs. The log is searched after both sides have stopped, and the wording here has to
// match the subscriber's message exactly.
std::string budget_line(uint64_t frame_bytes, int32_t hwm) {
  return "client_zmq: frames of " + std::to_string(frame_bytes) + " bytes: libzmq holds at most " +
         std::to_string(hwm) + " of them";
}

TEST(frame_link_budget, the_receive_queue_follows_the_stream_from_large_frames_to_small_ones) {
  const std::string stream = test::unique_name("kavo_budget");
  test::log_capture log;
  auto server = test::ipc_server(stream);
  test::frame_recorder recorder;
  auto client = test::subscribed_ipc_client(recorder.pool, stream);
  ASSERT_NE(client, nullptr);
  struct size_step {
    uint32_t width, height;
  };
  uint64_t index = 0;
  // The frames shrink from 16,777,216 to 8,192 bytes. The index runs on over both sizes, so it is
  // also the number of frames expected so far: 3, then 6.
  for (const size_step step : {size_step{2048, 2048}, size_step{64, 32}}) {
    std::vector<uint8_t> payload(size_t{step.width} * step.height * 4);
    for (int i = 0; i < 3; ++i, ++index) {
      test::fill_payload(payload, index);
      server->send_data(test::test_header(step.width, step.height, index), payload.data(), payload.size());
    }
    ASSERT_TRUE(test::wait_until([&] { return recorder.live_frames().size() >= index; }))
        << recorder.live_frames().size() << " of " << index;
  }
  client->stop();
  server->stop();
  const uint64_t large = 2048 * 2048 * 4;
  EXPECT_EQ(log.count(budget_line(large, parked_messages_for(large, queue_mode_policy.hwm))), 1u) << log.text();
  // 16 frames of 16 MiB are 256 MiB, while the small frames get the policy's full mark.
  EXPECT_EQ(parked_messages_for(large, queue_mode_policy.hwm), 16);
  EXPECT_EQ(log.count(budget_line(64 * 32 * 4, queue_mode_policy.hwm)), 1u) << log.text();
  const auto frames = recorder.live_frames();
  ASSERT_EQ(frames.size(), index);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].time, static_cast<double>(i));
    EXPECT_TRUE(frames[i].payload_intact) << "frame " << i;
  }
}

}  // namespace
