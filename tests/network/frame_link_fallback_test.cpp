// The tcp fallback is connected only to a port that sockets of this user listen on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "network/zmq/client_zmq.h"
#include "network/zmq/loopback_listeners.h"
#include "network/zmq/server_zmq.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo;
using namespace kavo::network;
using namespace std::chrono_literals;

// Checks the decision whether to connect the tcp fallback from the bottom up: first the parsing of
// one table line, then the owner of a port from whole tables, then a real subscriber. The table
// tests write their own files into a temporary directory, while the subscriber tests use real
// sockets and read the outcome from the log. A listener owned by another user comes from a forked
// child that switches to this uid, which takes root; otherwise a written table replaces it.
constexpr uid_t nobody = 65534;

TEST(loopback_listeners, lines_of_the_kernel_tables_are_parsed) {
  struct row {
    const char* line;
    bool listener;
    uint16_t port;
    uid_t uid;
    bool reached;
  };
  const row rows[] = {
      {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode", false, 0, 0,
       false},
      {"   0: 0100007F:04D3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0",
       true, 1235, 1000, true},
      {"   1: 00000000:04D3 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4243 1", true, 1235, 0,
       true},
      {"   2: 0500000A:04D3 00000000:0000 0A 00000000:00000000 00:00000000 00000000    33        0 4244 1", true, 1235, 33,
       false},  // 10.0.0.5: not where 127.0.0.1 goes
      {"   3: 0100007F:04D3 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 4245 1", false, 0, 0,
       false},  // an established connection
      {"   0: 00000000000000000000000000000000:04D3 00000000000000000000000000000000:0000 0A 00000000:00000000 "
       "00:00000000 00000000   998        0 5000 1",
       true, 1235, 998, true},  // [::], dual stack
      {"   1: 00000000000000000000000001000000:04D3 00000000000000000000000000000000:0000 0A 00000000:00000000 "
       "00:00000000 00000000   998        0 5001 1",
       true, 1235, 998, false},  // [::1]
      {"   2: 0000000000000000ffff00000100007f:1F90 00000000000000000000000000000000:0000 0a 00000000:00000000 "
       "00:00000000 00000000    12        0 5002 1",
       true, 8080, 12, true},  // ::ffff:127.0.0.1, lower-case hex
      {"   4: 0100007F:XYZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1 1", false, 0, 0, false},
      {"   5: 0100007F:04D3 00000000:0000 0A", false, 0, 0, false},
      {"   6: 100007F:04D3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1 1", false, 0, 0, false},
      {"", false, 0, 0, false},
  };
  for (const row& r : rows) {
    const auto parsed = parse_proc_net_tcp_line(r.line);
    ASSERT_EQ(parsed.has_value(), r.listener) << r.line;
    // For a line that is no listener the remaining columns have no meaning.
    if (!parsed) continue;
    EXPECT_EQ(parsed->port, r.port) << r.line;
    EXPECT_EQ(parsed->uid, r.uid) << r.line;
    EXPECT_EQ(parsed->reached_from_ipv4_loopback, r.reached) << r.line;
  }
}

// Takes the address already in the table's hex form, 8 digits for tcp or 32 for tcp6, and the port
// as a number: 1235 is written as 04D3. The closing newline lets several lines be joined into one
// table.
std::string table_line(const char* address, uint16_t port, uid_t uid) {
  char line[256];
  std::snprintf(line, sizeof(line), "   0: %s:%04X 00000000:0000 0A 00000000:00000000 00:00000000 00000000 %5u 0 1 1\n",
                address, port, uid);
  return line;
}

TEST(loopback_listeners, the_owner_of_a_port_comes_from_both_tables) {
  const char* heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const uid_t me = 1000;
  struct row {
    const char* what;
    std::string tcp, tcp6;
    // Here loopback_port_owner::nobody means that no listener was found; it has nothing to do with
    // the uid constant nobody.
    loopback_port_owner expected;
  };
  const row rows[] = {
      {"nothing listens", table_line("0100007F", 80, nobody), "", loopback_port_owner::nobody},
      {"our own on 127.0.0.1", table_line("0100007F", 1235, me), "", loopback_port_owner::own},
      {"another user's on 127.0.0.1", table_line("0100007F", 1235, nobody), "", loopback_port_owner::foreign},
      {"ours, and another user's on [::]", table_line("0100007F", 1235, me),
       table_line("00000000000000000000000000000000", 1235, nobody), loopback_port_owner::foreign},
      {"another user's on [::1] only", "", table_line("00000000000000000000000001000000", 1235, nobody),
       loopback_port_owner::nobody},
      {"another user's elsewhere", table_line("0500000A", 1235, nobody) + table_line("0100007F", 1235, me), "",
       loopback_port_owner::own},
  };
  for (const row& r : rows) {
    test::temp_dir proc_net;
    std::ofstream(proc_net.file("tcp")) << heading << r.tcp;
    std::ofstream(proc_net.file("tcp6")) << heading << r.tcp6;
    EXPECT_EQ(loopback_port_owner_of(1235, me, proc_net.path()), r.expected) << r.what;
  }
  // With no table to read the answer is unknown, which is kept apart from nobody, the answer for
  // tables without a matching listener.
  test::temp_dir empty;
  EXPECT_EQ(loopback_port_owner_of(1235, me, empty.path()), loopback_port_owner::unknown);
}

// A TCP listener on 127.0.0.1 in a child process that runs as user nobody; it counts the connections
// that reach it until it is told to stop.
class listener_of_another_user {
 public:
  // The child reports its port through one pipe and learns from the other when to stop. If a step
  // fails, port stays 0, which the test checks before it goes on.
  listener_of_another_user() {
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return;
    child = fork();
    if (child == 0) {
      close(ready[0]);
      // Were this copy of the write end left open, closing the parent's would not wake the child.
      close(stop[1]);
      serve(ready[1], stop[0]);  // does not return
    }
    // With the parent's own write end closed, the read below sees end of file if the child exits
    // early, instead of blocking forever.
    close(ready[1]);
    close(stop[0]);
    stop_pipe = stop[1];
    report_pipe = ready[0];
    uint16_t bound = 0;
    if (read(report_pipe, &bound, sizeof(bound)) == sizeof(bound)) port = bound;
  }
  // The number of connections the listener accepted.
  int finish() {
    // Makes a second call harmless: the destructor calls this again after the test has done so.
    if (child <= 0) return -1;
    // Nothing is ever written to this pipe; closing it is the signal to stop. The child then
    // writes its count, so the read comes before the wait for its exit.
    close(stop_pipe);
    int accepted = -1;
    if (read(report_pipe, &accepted, sizeof(accepted)) != sizeof(accepted)) accepted = -1;
    close(report_pipe);
    waitpid(child, nullptr, 0);
    child = -1;
    return accepted;
  }
  // Ends the child also when a failed assertion leaves the test early.
  ~listener_of_another_user() { finish(); }

  uint16_t port = 0;

 private:
  // Async-signal-safe calls only: the parent has other threads.
  [[noreturn]] static void serve(int report, int stop) {
    // The group goes first: once the process has given up root, it may no longer change its group.
    if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0) _exit(1);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port in the address is still 0, so the kernel picks a free one and getsockname fetches
    // it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      _exit(1);
    const uint16_t bound = ntohs(address.sin_port);
    if (write(report, &bound, sizeof(bound)) != sizeof(bound)) _exit(1);
    int accepted = 0;
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      // Tests for any event, because a closed pipe is reported as a hang-up and not necessarily as
      // readable data.
      if (fds[1].revents != 0) break;
      const int connection = accept(fd, nullptr, nullptr);
      if (connection >= 0) {
        ++accepted;
        close(connection);
      }
    }
    // Uses the same pipe as the port did, so the parent has to read a uint16_t first and an int
    // after it.
    if (write(report, &accepted, sizeof(accepted)) != sizeof(accepted)) _exit(1);
    // Unlike exit, _exit skips the exit handlers and stdio buffers inherited from the test
    // process.
    _exit(0);
  }

  pid_t child = -1;
  int stop_pipe = -1;
  int report_pipe = -1;
};

// No publisher serves the fresh ipc name, so frames can arrive through the fallback port alone.
std::shared_ptr<client_zmq> subscriber_with_fallback(memory_pool& pool, const std::string& port) {
  return std::make_shared<client_zmq>(pool, test::unique_name("kavo_no_ipc").c_str(), client_zmq_type::ipc,
                                      port.c_str(), queue_mode_policy);
}

TEST(frame_link_fallback, a_port_another_user_listens_on_is_not_connected_and_said_once) {
  if (geteuid() != 0) {
    // Without root no socket of another user can be made here: the same decision on a table that holds one.
    test::temp_dir proc_net;
    std::ofstream(proc_net.file("tcp")) << table_line("0100007F", 1235, geteuid() + 1);
    EXPECT_EQ(loopback_port_owner_of(1235, geteuid(), proc_net.path()), loopback_port_owner::foreign);
    return;
  }
  listener_of_another_user other;
  ASSERT_NE(other.port, 0) << "the child could not listen as user nobody";
  // Without a directory argument the lookup goes by the real sockets, so this confirms that the
  // child is seen as foreign before the subscriber relies on it.
  ASSERT_EQ(loopback_port_owner_of(other.port, geteuid()), loopback_port_owner::foreign);
  const std::string port = std::to_string(other.port);
  test::log_capture log;
  test::frame_recorder recorder;
  // The owner replaces a silent subscriber: each new one checks again, and the log says it once.
  for (int round = 0; round < 2; ++round) {
    // The log gathers lines over both rounds, so the wait below needs one ipc line in round 0 and
    // two in round 1.
    auto client = subscriber_with_fallback(recorder.pool, port);
    ASSERT_TRUE(client->start({}));
    // The ipc endpoint is connected (or refused) before the fallback is looked at.
    ASSERT_TRUE(test::wait_until([&] { return log.count("client_zmq: subscribed to ipc://") > size_t(round); }));
    std::this_thread::sleep_for(300ms);  // ample for a loopback connect
    client->stop();
  }
  // Read after both subscribers have stopped, so the count covers both rounds.
  EXPECT_EQ(other.finish(), 0) << "the subscriber connected to another user's socket";
  const std::string endpoint = "tcp://127.0.0.1:" + port;
  // Two subscribers, yet one line: the second must not repeat what the first has logged.
  EXPECT_EQ(log.count("client_zmq: not subscribing to " + endpoint + ": the port is listened on by another user"), 1u)
      << log.text();
  EXPECT_FALSE(log.contains("client_zmq: subscribed to " + endpoint)) << log.text();
}

TEST(frame_link_fallback, our_own_publisher_is_connected_once_it_listens) {
  const std::string port = std::to_string(test::free_loopback_port());
  const std::string endpoint = "tcp://127.0.0.1:" + port;
  test::log_capture log;
  test::frame_recorder recorder;

  // Runs while the port is still free, to get the refusal for a port without a listener; the
  // publisher binds that port only afterwards.
  auto early = subscriber_with_fallback(recorder.pool, port);
  ASSERT_TRUE(early->start({}));
  EXPECT_TRUE(test::wait_until(
      [&] { return log.contains("client_zmq: not subscribing to " + endpoint + ": nothing listens there"); }))
      << log.text();
  early->stop();

  server_zmq server(port.c_str(), server_zmq_type::tcp, server_zmq_client_tracking::none, nullptr, queue_mode_policy);
  ASSERT_EQ(server.bound_endpoint(), endpoint);
  auto client = subscriber_with_fallback(recorder.pool, port);
  ASSERT_TRUE(client->start({}));
  std::vector<uint8_t> payload(16 * 16 * 4);
  test::fill_payload(payload, 7);
  // Sends again on each poll, since a ZeroMQ publisher drops what it sends before the subscription
  // has reached it. Several copies may arrive, and the first is checked.
  ASSERT_TRUE(test::wait_until([&] {
    server.send_data(test::test_header(16, 16, 7), payload.data(), payload.size());
    return !recorder.live_frames().empty();
  }));
  EXPECT_TRUE(recorder.live_frames().front().payload_intact);
  client->stop();
  server.stop();
  EXPECT_TRUE(log.contains("client_zmq: subscribed to " + endpoint)) << log.text();
}

}  // namespace
