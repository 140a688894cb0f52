// The C++ ends of the frame link against an independent peer on python3-zmq, both ways, on both
// transports.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/zmq_endpoints.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/running_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;
using namespace std::chrono_literals;

// The peer is a script in the source tree, found through the path the build passes in, so the
// tests run from any working directory.
const std::string peer_script = std::string(KAVO_TEST_SOURCE_DIR) + "/network/peers/zmq_peer.py";

struct transport_case {
  const char* name;
  bool tcp;
};

// Each test body runs once per transport; GetParam() picks the matching client or server type and
// the endpoint the peer is told to use.
class frame_link_python_peer : public ::testing::TestWithParam<transport_case> {
 protected:
  // The stream id, and the endpoint the same stream has for a peer.
  std::pair<std::string, std::string> stream_and_endpoint() const {
    if (GetParam().tcp) {
      const std::string port = std::to_string(test::free_loopback_port());
      return {port, "tcp://127.0.0.1:" + port};
    }
    const std::string stream = test::unique_name("kavo_peer");
    return {stream, "ipc://" + zmq_utils::id_to_ipc(stream.c_str())};
  }
};

TEST_P(frame_link_python_peer, cpp_subscriber_receives_from_python_publisher) {
  const auto [stream, endpoint] = stream_and_endpoint();
  constexpr int count = 200;
  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(),
                                             GetParam().tcp ? client_zmq_type::tcp : client_zmq_type::ipc, nullptr,
                                             queue_mode_policy);
  test::running_peer peer(peer_script, "publish " + endpoint + " " + std::to_string(count) + " 64 32");
  ASSERT_TRUE(client->start({}));
  // The long limit also has to cover the start of the Python interpreter, since the peer was
  // launched just above.
  ASSERT_TRUE(test::wait_until([&] { return recorder.count.load() >= count; }, 20s));
  EXPECT_EQ(peer.finish(), 0) << peer.output;
  client->stop();
  const auto frames = recorder.snapshot();
  // Frame i must sit at index i and carry time i. If frame 5 were lost, index 5 would hold time 6
  // and the loop would stop there.
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(frames[static_cast<size_t>(i)].time, i);
    ASSERT_TRUE(frames[static_cast<size_t>(i)].payload_intact) << i;
  }
}

TEST_P(frame_link_python_peer, python_subscriber_receives_from_cpp_publisher) {
  const auto [stream, endpoint] = stream_and_endpoint();
  constexpr int count = 200;
  server_zmq server(stream.c_str(), GetParam().tcp ? server_zmq_type::tcp : server_zmq_type::ipc,
                    server_zmq_client_tracking::tracking, nullptr, queue_mode_policy);
  test::running_peer peer(peer_script, "subscribe " + endpoint + " " + std::to_string(count));
  // A frame published before the subscription arrives never reaches that subscriber, and the
  // summary must start at time 0. So the test waits for the peer's "ready", then for the server
  // itself to see a client, which is why it is built with tracking.
  ASSERT_EQ(peer.read_line(), "ready\n");
  ASSERT_TRUE(test::wait_until([&] { return server.has_clients(); }));
  std::vector<uint8_t> payload(64 * 32 * 4);
  for (int i = 0; i < count; ++i) {
    test::fill_payload(payload, static_cast<uint64_t>(i));
    server.send_data(test::test_header(64, 32, static_cast<uint64_t>(i)), payload.data(), payload.size());
    std::this_thread::sleep_for(1ms);
  }
  const std::string summary = peer.read_line();
  EXPECT_EQ(peer.finish(), 0) << peer.output;
  server.stop();
  // The 200 in this text repeats count, so the two have to change together.
  EXPECT_NE(summary.find("\"received\": 200"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"intact\": true"), std::string::npos) << summary;
  // Builds "times": [0, 1, 2 and so on up to 199; the closing bracket is added in the search. A
  // lost, repeated, reordered or surplus frame then breaks the match, and so would different
  // spacing in the peer's output.
  std::string expected_times = "\"times\": [0";
  for (int i = 1; i < count; ++i) expected_times += ", " + std::to_string(i);
  EXPECT_NE(summary.find(expected_times + "]"), std::string::npos) << summary;
}

// The generator turns the case's name into the test's suffix, as in .../ipc and .../tcp.
// GoogleTest wants these suffixes unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(transports, frame_link_python_peer,
                         ::testing::Values(transport_case{"ipc", false}, transport_case{"tcp", true}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
