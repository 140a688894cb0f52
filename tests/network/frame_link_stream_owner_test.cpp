// A stream's ipc path belongs to the publisher that listens on it: a later publisher on the same stream
// takes its tcp fallback and leaves the first one's subscribers fed; only a socket file nobody listens
// on is replaced.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The inode tells whether the file at a path is still the same one after somebody may have
// replaced it; the path alone can't. 0 stands for no file.
ino_t inode_of(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The address starts zeroed and the last byte is never written, so the path stays terminated. A
// path that does not fit is cut.
sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// A Unix stream socket bound at `path`; listening, or closed at once so that only its file stays.
int unix_socket_at(const std::string& path, bool listening) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  // bind creates the file, listen makes it answer. On failure the descriptor is closed here, so
  // the caller has nothing to clean up.
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  if (listening) return fd;
  close(fd);
  // 0 says that the file is in place and there is no descriptor to close. Callers take anything
  // from 0 up as success and close only values above 0.
  return 0;
}

// Connecting to a Unix stream socket succeeds as soon as the listener's queue has room, without an
// accept. A file whose socket was closed refuses the connection, so this tells a live listener
// from a leftover file.
bool answers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

std::string tcp_endpoint(const std::string& port) { return "tcp://127.0.0.1:" + port; }

// Looks at the frames in any position, because the test sends the same two frames again and again
// until they arrive.
bool has_frame(test::frame_recorder& recorder, double time) {
  for (const auto& frame : recorder.live_frames())
    if (frame.time == time && frame.payload_intact) return true;
  return false;
}

TEST(frame_link_stream_owner, a_second_publisher_leaves_a_live_stream_to_the_first_and_serves_its_fallback) {
  test::log_capture log;
  const std::string stream = test::unique_name("kavo_owner");
  const std::string path = zmq_utils::id_to_ipc(stream.c_str());
  // Both publishers get the same fallback port. The first binds the ipc path and leaves the port
  // unused, so the second can take it.
  const std::string fallback = std::to_string(test::free_loopback_port());
  auto first = std::make_unique<server_zmq>(stream.c_str(), server_zmq_type::ipc, server_zmq_client_tracking::none,
                                            fallback.c_str(), queue_mode_policy);
  ASSERT_EQ(first->bound_endpoint(), "ipc://" + path);
  const ino_t first_file = inode_of(path);

  test::frame_recorder before;  // subscribed before the second publisher starts
  auto subscribed_before = std::make_shared<client_zmq>(before.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                                        queue_mode_policy);
  ASSERT_TRUE(subscribed_before->start({}));
  // The first publisher is built without client tracking, so the subscriber's log line is the sign
  // that it subscribed. The second publisher must not start earlier, or "before" would not hold.
  ASSERT_TRUE(test::wait_until([&] { return log.contains("client_zmq: subscribed to ipc://" + path); }));

  auto second = std::make_unique<server_zmq>(stream.c_str(), server_zmq_type::ipc, server_zmq_client_tracking::none,
                                             fallback.c_str(), queue_mode_policy);
  EXPECT_EQ(second->bound_endpoint(), tcp_endpoint(fallback));
  EXPECT_EQ(inode_of(path), first_file) << "the second publisher replaced the live socket file";
  // Exactly one warning, and it has to name the reason: a bind that failed for some other cause
  // would also lead to the fallback port.
  EXPECT_EQ(log.warnings_with("server_zmq: bind failed for ipc://" + path + " (ipc): another publisher listens on " +
                              path + " and keeps the stream"),
            1u)
      << log.text();

  // A subscriber of the stream that starts now still reaches the first publisher; the second one's
  // frames reach a subscriber of the fallback port.
  test::frame_recorder after;
  auto subscribed_after = std::make_shared<client_zmq>(after.pool, stream.c_str(), client_zmq_type::ipc, nullptr,
                                                       queue_mode_policy);
  test::frame_recorder on_fallback;
  auto fallback_subscriber = std::make_shared<client_zmq>(on_fallback.pool, fallback.c_str(), client_zmq_type::tcp,
                                                          nullptr, queue_mode_policy);
  ASSERT_TRUE(subscribed_after->start({}));
  ASSERT_TRUE(fallback_subscriber->start({}));
  std::vector<uint8_t> payload(16 * 16 * 4);
  // A frame sent before a subscription has arrived is lost to that subscriber, so every poll sends
  // both frames again. Time 1 marks the first publisher and time 2 the second; the shared buffer
  // is refilled before each send so that its content fits the header.
  EXPECT_TRUE(test::wait_until([&] {
    test::fill_payload(payload, 1);
    first->send_data(test::test_header(16, 16, 1), payload.data(), payload.size());
    test::fill_payload(payload, 2);
    second->send_data(test::test_header(16, 16, 2), payload.data(), payload.size());
    return has_frame(before, 1) && has_frame(after, 1) && has_frame(on_fallback, 2);
  })) << "first publisher's frames: before " << has_frame(before, 1) << ", after " << has_frame(after, 1)
      << "; second publisher's on the fallback " << has_frame(on_fallback, 2);
  // Checked only after all three subscribers have received something, so a missing frame here is
  // not just a link that was not up yet.
  EXPECT_FALSE(has_frame(before, 2) || has_frame(after, 2)) << "the second publisher's frames came on the ipc path";
  EXPECT_FALSE(has_frame(on_fallback, 1));
  subscribed_before->stop();
  subscribed_after->stop();
  fallback_subscriber->stop();

  // The second publisher goes first, while the first still listens: its end must not touch a file
  // it never bound. Only the end of the first one may clear the path.
  second.reset();
  EXPECT_EQ(inode_of(path), first_file) << "the second publisher removed the first one's socket file";
  first.reset();
  EXPECT_FALSE(exists(path)) << "the socket file stayed";
  EXPECT_FALSE(exists(path + ".lock")) << "the lock file stayed";
}

TEST(frame_link_stream_owner, only_a_socket_file_nobody_listens_on_is_replaced) {
  struct row {
    const char* what;
    bool listening;
    bool replaced;
  };
  // In the first row the file is there but refuses connections, so the publisher takes the path
  // over. In the second the test itself holds a listening socket that speaks no publisher
  // protocol, and that alone must be enough to keep the path.
  const row rows[] = {
      {"the socket file of a process that ended", false, true},
      {"a listener of ours that is no publisher", true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test::log_capture log;
    const std::string stream = test::unique_name("kavo_owner_file");
    const std::string path = zmq_utils::id_to_ipc(stream.c_str());
    // Has to be in place before the publisher starts, as it is what the publisher finds at the
    // path.
    const int holder = unix_socket_at(path, r.listening);
    ASSERT_GE(holder, 0);
    const ino_t before = inode_of(path);
    const std::string fallback = std::to_string(test::free_loopback_port());
    {
      // The inner scope ends the publisher before the check on what is left of the file.
      server_zmq server(stream.c_str(), server_zmq_type::ipc, server_zmq_client_tracking::none, fallback.c_str(),
                        queue_mode_policy);
      EXPECT_EQ(server.bound_endpoint(), r.replaced ? "ipc://" + path : tcp_endpoint(fallback)) << log.text();
      // True in both rows, for different reasons: in the first the new publisher listens, in the
      // second the holder still does.
      EXPECT_TRUE(answers(path));
      if (!r.replaced) {
        EXPECT_EQ(inode_of(path), before);
      }
    }
    // Row one: the publisher bound the path and removed it, so no file is expected. Row two: it
    // used the fallback port, so the holder's file must still be there.
    EXPECT_EQ(exists(path), !r.replaced) << "a publisher removes the socket file it bound, and no other";
    if (holder > 0) close(holder);
    // Closing a Unix socket leaves its file, so the second row's file is removed by hand. In the
    // first row it is already gone and the failed unlink does no harm.
    unlink(path.c_str());
  }
}

// Publishers that start at the same moment: one binds the path, every other one its fallback.
TEST(frame_link_stream_owner, of_publishers_starting_at_once_one_takes_the_stream) {
  constexpr int publishers = 6;
  // A race need not show in a single try, so it is run many times, with a new stream name and new
  // ports each round.
  for (int round = 0; round < 25; ++round) {
    test::log_capture log;
    const std::string stream = test::unique_name("kavo_owner_race");
    const std::string path = zmq_utils::id_to_ipc(stream.c_str());
    // The kernel may hand out a port just given back again: each publisher's port is one no other has.
    std::set<uint16_t> ports;
    while (ports.size() < publishers) ports.insert(test::free_loopback_port());
    std::vector<std::string> fallbacks;
    for (const uint16_t port : ports) fallbacks.push_back(std::to_string(port));
    // Sized up front so that each thread writes only its own slot. No lock is needed, as the
    // vector does not grow while the threads run.
    std::vector<std::unique_ptr<server_zmq>> servers(publishers);
    std::atomic<int> waiting{publishers};
    std::vector<std::thread> starters;
    // The index is captured by value, because the loop changes it while the threads run; the rest
    // is by reference and outlives them through the joins below.
    for (int i = 0; i < publishers; ++i)
      starters.emplace_back([&, i] {
        // A starting gate: the counter goes from 6 to 0 as the threads arrive, and none passes
        // until the last one is there, so the constructors overlap.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        servers[i] = std::make_unique<server_zmq>(stream.c_str(), server_zmq_type::ipc, server_zmq_client_tracking::none,
                                                  fallbacks[i].c_str(), queue_mode_policy);
      });
    // The slots may be read only after the joins, which make each thread's write visible here.
    for (auto& starter : starters) starter.join();
    int on_ipc = 0;
    for (int i = 0; i < publishers; ++i) {
      const std::string bound = std::string(servers[i]->bound_endpoint());
      if (bound == "ipc://" + path)
        ++on_ipc;
      else
        EXPECT_EQ(bound, tcp_endpoint(fallbacks[i])) << log.text();
    }
    // None on ipc would mean that they all gave way to one another; two would mean that one took
    // the path from a publisher already on it.
    ASSERT_EQ(on_ipc, 1) << "round " << round;
    // Destroys the publishers one after another; with the owner and the ones on fallback ports all
    // gone, the path must be free for the next round.
    servers.clear();
    EXPECT_FALSE(exists(path)) << "round " << round;
  }
}

}  // namespace
