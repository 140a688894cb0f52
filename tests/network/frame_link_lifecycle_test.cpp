// The publisher's keep-alive, the subscriber's watchdog, and how both ends start and stop.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <zmq.hpp>

#include "network/zmq/client_zmq.h"
#include "network/zmq/keep_alive_cache.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/zmq_endpoints.h"
#include "network/zmq/steady_time.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/prerequisite.h"

namespace {
using namespace kavo;
using namespace kavo::network;
using namespace std::chrono_literals;

// Returns the subscriber unstarted, so each test passes its own time-out callback and checks what
// start returns. The pool is held by reference in the tests' setup, so they declare the recorder
// before the client and it is destroyed after it.
std::shared_ptr<client_zmq> make_client(memory_pool& pool, const std::string& stream) {
  return std::make_shared<client_zmq>(pool, stream.c_str(), client_zmq_type::ipc, nullptr, queue_mode_policy);
}

// Counts matches that may overlap, because the search resumes one character after each hit: "aa"
// occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Follows one link through its whole life: frames sent before anyone listens, a keep-alive that
// carries the cached picture, a live frame that ends the delivery of keep-alives, then silence
// until the watchdog reports it.
TEST(frame_link_keep_alive, late_subscriber_gets_the_cached_picture_and_a_silent_link_times_out_once) {
  // The cache is shared by the whole process. A frame sent by an earlier test would shift which
  // frame is kept, and the 25 expected below would no longer hold.
  KAVO_REQUIRE_PREREQUISITE(process_keep_alive_cache().counter == 0, "a process that has sent no frame yet",
                            "run this test on its own, as ctest does (--gtest_filter)");
  const std::string stream = test::unique_name("kavo_keepalive");
  auto server = test::ipc_server(stream);
  // A fresh process: the cache keeps the first frame and then every 25th, so after 30 frames it holds
  // the 26th (index 25).
  std::vector<uint8_t> payload(32 * 16 * 4);
  // Each frame's time and payload follow from its index, so the picture that arrives later tells
  // which frame was cached: indices 0 and 25 are kept, and 50 is never reached.
  for (uint64_t i = 0; i < 30; ++i) {
    test::fill_payload(payload, i);
    server->send_data(test::test_header(32, 16, i), payload.data(), payload.size());
  }

  // The subscriber comes into being only after the 30 sends. A publisher does not hold messages
  // for later subscribers, so what arrives first can only come from the cache.
  test::frame_recorder recorder;
  std::atomic<int> timeouts{0};
  std::atomic<int64_t> timeout_at{0};
  auto client = make_client(recorder.pool, stream);
  ASSERT_TRUE(client->start([&] {
    // The time goes first: the test reads it as soon as it sees the count.
    timeout_at.store(steady_now_ns());
    timeouts.fetch_add(1);
  }));
  // Keep-alives follow each other within 1.5 s; the rest is room for a subscription that a loaded
  // machine makes late.
  ASSERT_TRUE(test::wait_until([&] { return recorder.count.load() > 0; }, 5s));
  const auto first = recorder.snapshot().front();
  EXPECT_TRUE(has_flag(first.flags, frame_flags::watchdog));
  // Index 25 replaced index 0 in the cache, and the time in the cached header is still that of the
  // original frame.
  EXPECT_EQ(first.time, 25.0);
  EXPECT_TRUE(first.payload_intact);

  // Once a live frame is shown, keep-alives are no longer delivered.
  test::fill_payload(payload, 99);
  server->send_data(test::test_header(32, 16, 99), payload.data(), payload.size());
  ASSERT_TRUE(test::wait_until([&] { return !recorder.live_frames().empty(); }));
  // Longer than the 1.5 s between keep-alives, so at least one falls due during the sleep.
  std::this_thread::sleep_for(1600ms);
  // The two are the cached picture and live frame 99.
  EXPECT_EQ(recorder.count.load(), 2u) << "a keep-alive reached a subscriber that shows live frames";

  server->stop();
  // Read after the publisher has stopped, so this is the start of the silence. Both this value and
  // timeout_at count steady nanoseconds and can be subtracted.
  const int64_t last_message = client->last_receive_ns.load();
  ASSERT_TRUE(test::wait_until([&] { return timeouts.load() > 0; }, 8s));
  const double silence_s = static_cast<double>(timeout_at.load() - last_message) / 1e9;
  EXPECT_GE(silence_s, 2.4);
  EXPECT_LE(silence_s, 5.0);  // 3.0 by design, with room for a watchdog thread that waits for a core
  // The link stays silent for another 1.5 s, which would show a watchdog that fires repeatedly.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(timeouts.load(), 1);
  client->stop();
}

// Reads the wire with a plain ZeroMQ socket instead of the subscriber class, because the bare
// header is not delivered as a frame and has to be looked at directly.
TEST(frame_link_keep_alive, first_publisher_of_a_process_sends_a_bare_header_at_once) {
  KAVO_REQUIRE_PREREQUISITE(process_keep_alive_cache().counter == 0, "a process that has sent no frame yet",
                            "run this test on its own, as ctest does (--gtest_filter)");
  const std::string stream = test::unique_name("kavo_bare");
  zmq::context_t context;
  zmq::socket_t raw(context, zmq::socket_type::sub);
  raw.set(zmq::sockopt::linger, 0);
  raw.set(zmq::sockopt::subscribe, "");
  // With a receive time-out, recv returns an empty result after 3 s and the assertion fails, where
  // a blocking call would hang the test.
  raw.set(zmq::sockopt::rcvtimeo, 3000);
  // ZeroMQ allows connecting before the endpoint is bound and keeps retrying, so the listener is
  // in place before the publisher exists.
  raw.connect("ipc://" + zmq_utils::id_to_ipc(stream.c_str()));
  auto server = test::ipc_server(stream);
  zmq::message_t part;
  ASSERT_TRUE(raw.recv(part));
  ASSERT_EQ(part.size(), image_header_bytes);
  EXPECT_FALSE(part.more()) << "nothing cached yet: the keep-alive is the header alone";
  image_header h;
  // The size was asserted above, so the copy fills the header with exactly the bytes received.
  std::memcpy(static_cast<void*>(&h), part.data(), part.size());
  EXPECT_TRUE(h.has_magic());
  EXPECT_EQ(h.flags, to_bits(frame_flags::watchdog));
  EXPECT_EQ(h.width, 0u);
  // A send time of 0 means the header carries no time stamp.
  EXPECT_EQ(h.send_time_us, 0u);
  server->stop();
}

// The subscriber connects but never calls recv, so frames pile up on the way to it. The stop has
// to finish without waiting for them to drain.
TEST(frame_link_stop, publisher_stops_promptly_while_a_subscriber_has_stopped_reading) {
  const std::string stream = test::unique_name("kavo_stall");
  auto server = test::ipc_server(stream);
  zmq::context_t context;
  zmq::socket_t stalled(context, zmq::socket_type::sub);
  stalled.set(zmq::sockopt::linger, 0);
  stalled.set(zmq::sockopt::rcvhwm, 1000);
  stalled.set(zmq::sockopt::subscribe, "");
  stalled.connect("ipc://" + zmq_utils::id_to_ipc(stream.c_str()));
  // The subscription needs time to reach the publisher, which discards messages that nobody has
  // subscribed to.
  std::this_thread::sleep_for(300ms);
  // One frame is 8,294,400 bytes, so the 16 sends offer about 133 MB.
  std::vector<uint8_t> payload(1920 * 1080 * 4);
  for (uint64_t i = 0; i < 16; ++i) server->send_data(test::test_header(1920, 1080, i), payload.data(), payload.size());
  const auto before = std::chrono::steady_clock::now();
  server->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "the stop waited for the stalled subscriber";
  // After stop nothing is published, and misuse is reported once, never thrown at the caller.
  test::test_log_path();
  // Two different misuses, a send after stop and a null buffer, share one log message. The count
  // of 1 below shows that the second was suppressed.
  server->send_data(test::test_header(1920, 1080, 0), payload.data(), payload.size());
  server->send_data(test::test_header(1920, 1080, 0), nullptr, 0);
  EXPECT_EQ(count_of(test::read_test_log(), "server_zmq: send_data: no publisher or invalid buffer; further occurrences suppressed"), 1u);
  // This publisher does not track its clients, so it reports true while its socket lives; stop is
  // what turns the answer to false.
  EXPECT_FALSE(server->has_clients());
}

// Neither end is stopped explicitly: the destructors have to end the running threads, and within a
// bounded time.
TEST(frame_link_stop, ends_that_are_destroyed_while_running_stop_first) {
  const std::string stream = test::unique_name("kavo_destroy");
  test::frame_recorder recorder;
  auto server = test::ipc_server(stream);
  auto client = make_client(recorder.pool, stream);
  ASSERT_TRUE(client->start([] {}));
  EXPECT_FALSE(client->start([] {})) << "a subscriber starts once";
  // Gives both ends time to get going, so that the destructors meet threads at work.
  std::this_thread::sleep_for(200ms);
  const auto before = std::chrono::steady_clock::now();
  // The test holds the only reference it made, and the recorder outlives the client that delivers
  // into its pool.
  client.reset();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

// Compares a publisher without tracking, which answers true with no subscriber at all, to one with
// tracking, whose answer has to rise and fall with the subscriber.
TEST(frame_link_tracking, has_clients_follows_subscribers_coming_and_going) {
  const std::string stream = test::unique_name("kavo_tracking");
  auto untracked = test::ipc_server(stream + "_plain");
  EXPECT_TRUE(untracked->has_clients()) << "without tracking a live socket counts as listened to";

  auto server = test::ipc_server(stream, server_zmq_client_tracking::tracking);
  EXPECT_FALSE(server->has_clients());
  test::frame_recorder recorder;
  auto client = make_client(recorder.pool, stream);
  ASSERT_TRUE(client->start({}));
  // Subscribing and leaving reach the publisher asynchronously, so both changes are polled for.
  EXPECT_TRUE(test::wait_until([&] { return server->has_clients(); }));
  client->stop();
  EXPECT_TRUE(test::wait_until([&] { return !server->has_clients(); }));
  EXPECT_FALSE(server->has_clients()) << "never below zero";
}

TEST(frame_link_log, lines_carry_time_thread_and_text_and_threads_carry_their_names) {
  const std::string stream = test::unique_name("kavo_names");
  test::test_log_path();
  test::frame_recorder recorder;
  auto server = test::ipc_server(stream);
  auto client = make_client(recorder.pool, stream);
  ASSERT_TRUE(client->start({}));
  const int64_t started = client->last_receive_ns.load();
  // A message has arrived once the subscriber has connected (and logged it).
  ASSERT_TRUE(test::wait_until([&] { return client->last_receive_ns.load() > started; }));
  std::set<std::string> names;
  // Threads take their names after they start, so the listing is repeated. The set is cleared on
  // each pass, so both names have to be present in the same pass.
  ASSERT_TRUE(test::wait_until([&] {
    names.clear();
    // Linux has one directory here per thread of the process, with the thread's name in its comm
    // file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      std::getline(comm, name);
      names.insert(name);
    }
    // Linux keeps 15 characters of a thread name. The first name is exactly that long, and the
    // second is a longer one cut to fit.
    return names.count("client_zmq::run") && names.count("client_zmq::wat");
  }));
  client->stop();
  server->stop();

  const std::string log = test::read_test_log();
  const std::string endpoint = "ipc://" + zmq_utils::id_to_ipc(stream.c_str());
  const std::regex bound_line("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[\\d+\\] server_zmq: bound " + endpoint + " \\(ipc\\)\n");
  EXPECT_TRUE(std::regex_search(log, bound_line)) << log;
  EXPECT_NE(log.find("client_zmq: subscribed to " + endpoint), std::string::npos);
  EXPECT_EQ(log.find("client_zmq live preview"), std::string::npos) << "queue mode reports no drops";
}

// A socket file of another user at our path: never removed, never connected to.
TEST(frame_link_local_peers, a_socket_of_another_user_is_left_alone) {
  // Only root may give a file to another user, which the chown below does.
  KAVO_REQUIRE_PREREQUISITE(geteuid() == 0, "root, to make a socket owned by another user",
                            "run the test as root, as CI does");
  const std::string stream = test::unique_name("kavo_foreign");
  const std::string path = zmq_utils::id_to_ipc(stream.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short of the array, so the path stays
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // Binding creates the socket file. Nothing listens on it, since only its owner matters here.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(inspect_local_socket(path), local_socket_state::foreign);

  test::test_log_path();
  // Both ends get the same TCP port as their fallback, which is how they still meet once each has
  // passed over the local socket.
  const std::string fallback = std::to_string(test::free_loopback_port());
  server_zmq server(stream.c_str(), server_zmq_type::ipc, server_zmq_client_tracking::none, fallback.c_str(),
                    queue_mode_policy);
  EXPECT_EQ(server.bound_endpoint(), "tcp://127.0.0.1:" + fallback);
  struct stat info {};
  // lstat succeeds only while the file is still there, after the publisher has chosen its
  // endpoint.
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << "the other user's socket was removed";

  test::frame_recorder recorder;
  auto client = std::make_shared<client_zmq>(recorder.pool, stream.c_str(), client_zmq_type::ipc, fallback.c_str(),
                                             queue_mode_policy);
  ASSERT_TRUE(client->start({}));
  std::vector<uint8_t> payload(16 * 16 * 4);
  test::fill_payload(payload, 5);
  // Sending is part of the wait, because frames sent before the subscription arrives are lost.
  ASSERT_TRUE(test::wait_until([&] {
    server.send_data(test::test_header(16, 16, 5), payload.data(), payload.size());
    return !recorder.live_frames().empty();
  }));
  client->stop();
  server.stop();
  const std::string log = test::read_test_log();
  EXPECT_NE(log.find("client_zmq: could not subscribe to ipc://" + path + ": the socket belongs to another user"),
            std::string::npos);
  // A socket file outlives its descriptor, so it is removed by hand after the close.
  close(fd);
  unlink(path.c_str());
}

}  // namespace
