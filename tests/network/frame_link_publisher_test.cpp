// The publisher towards its callers and the file system: nothing escapes to a host's render thread, and
// a stopped publisher leaves no socket file of its own behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "network/wire/frame_limits.h"
#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/zmq_endpoints.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;

bool is_socket_file(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A payload no buffer can be had for: the send pool refuses it as a failed allocation before it reads a
// byte of the caller's buffer.
TEST(frame_link_publisher, send_data_under_a_failing_allocation_drops_the_frame_and_goes_on) {
  test::log_capture log;  // the logger starts before any thread of the link logs
  const std::string stream = test::unique_name("kavo_alloc");
  auto server = test::ipc_server(stream);
  test::frame_recorder recorder;
  auto client = test::subscribed_ipc_client(recorder.pool, stream);
  ASSERT_NE(client, nullptr);

  std::vector<uint8_t> payload(16 * 16 * 4);
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_NO_THROW(server->send_data(test::test_header(16, 16, 1), payload.data(), max_frame_part_bytes + 1));
  EXPECT_EQ(log.count("server_zmq: send_data could not copy a frame and dropped the frame (1 times since the last "
                      "report): std::bad_alloc"),
            1u)
      << "logged at once, then held back\n"
      << log.text();

  test::fill_payload(payload, 2);
  server->send_data(test::test_header(16, 16, 2), payload.data(), payload.size());
  ASSERT_TRUE(test::wait_until([&] { return !recorder.live_frames().empty(); })) << "the next frame did not go out";
  EXPECT_EQ(recorder.live_frames().front().time, 2.0);
  EXPECT_TRUE(recorder.live_frames().front().payload_intact);
  EXPECT_EQ(client->header_mismatch_count.load(), 0u) << "a dropped frame left part of a message on the socket";
  EXPECT_EQ(client->refused_frames(frame_refusal::parts), 0u);
  client->stop();
  server->stop();
}

TEST(frame_link_publisher, a_stopped_publisher_removes_its_own_socket_file_only) {
  const std::string stream = test::unique_name("kavo_socket_file");
  const std::string path = zmq_utils::id_to_ipc(stream.c_str());

  auto first = test::ipc_server(stream);
  ASSERT_TRUE(is_socket_file(path));
  first->stop();
  EXPECT_FALSE(is_socket_file(path)) << "stop left the socket file";

  // A publisher whose file was removed behind its back, and a second one that bound the path since: the
  // first one, stopped later, leaves the new file alone (even where the file system gave the new file
  // the old one's inode). Destroying a running publisher stops it.
  first = test::ipc_server(stream);
  ASSERT_EQ(unlink(path.c_str()), 0);
  auto second = test::ipc_server(stream);
  ASSERT_EQ(second->bound_endpoint(), "ipc://" + path);
  first.reset();
  EXPECT_TRUE(is_socket_file(path)) << "a publisher removed a socket file it did not bind";
  second.reset();
  EXPECT_FALSE(is_socket_file(path));
}

}  // namespace
