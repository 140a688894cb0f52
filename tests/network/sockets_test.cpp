// The BSD socket layer on loopback: connects, the buffered receive family, and how a read ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "network/sockets/listen_socket.h"
#include "network/sockets/network_utils.h"
#include "network/sockets/socket.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo::network;
using namespace std::chrono_literals;

struct connected_pair {
  ListenSocket listener;
  Socket client;
  std::unique_ptr<Socket> server_side;

  bool open() {
    const unsigned short port = kavo::test::free_loopback_port();
    // The listener's backlog lets the connection complete before Accept is called, so one thread
    // can play both ends.
    if (!listener.Listen(port, 4) || !client.ConnectBlocking("127.0.0.1", port)) return false;
    // Accept may return null when no connection is ready yet, hence the bounded retries. The
    // unique_ptr takes ownership of the socket it returns.
    for (int i = 0; i < 200 && !server_side; ++i) server_side.reset(listener.Accept());
    return server_side != nullptr;
  }
};

// A bare loopback peer whose accepted descriptor the test controls.
struct raw_listener {
  uint16_t port = 0;
  // The call also fills in `port`, so `port` must stay declared first: members are initialised in
  // order, and a later `port = 0` would wipe the number.
  int fd = kavo::test::listen_on_loopback(port);
  ~raw_listener() { close(fd); }
};

TEST(sockets, send_and_read_across_a_connection) {
  connected_pair pair;
  ASSERT_TRUE(pair.open());
  std::string big(300000, '\0');
  // i * 31 alone repeats every 256 bytes. The shifted term adds one per 512 bytes, so byte 0 is 0
  // and byte 512 is 1, and a block that lands in the wrong place is noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 9));
  // Sending needs its own thread, because 300000 bytes may not fit the socket buffers and Send
  // could then block until the other end reads.
  std::thread writer([&] { EXPECT_EQ(pair.server_side->Send(big.data(), static_cast<int>(big.size())), 300000); });
  std::string got(big.size(), '\0');
  EXPECT_TRUE(pair.client.Read(got.data(), static_cast<int>(got.size()), 100));
  writer.join();
  EXPECT_EQ(got, big);
  EXPECT_GT(pair.client.GetSendBufSize(), 0);
}

TEST(sockets, buffered_receive_gives_a_short_read_from_the_buffer) {
  connected_pair pair;
  ASSERT_TRUE(pair.open());
  ASSERT_EQ(pair.server_side->Send("abcdefgh", 8), 8);
  ASSERT_TRUE(kavo::test::wait_until([&] { return pair.client.HasData(); }));
  char first[6];
  ASSERT_EQ(pair.client.RecvBuffered(first, 6, 1000), 6);  // the other two stay buffered
  char rest[10];
  // Ten bytes are asked for but two are buffered, and the call returns those instead of waiting
  // for eight more.
  EXPECT_EQ(pair.client.RecvBuffered(rest, 10, 1000), 2);
  EXPECT_EQ(std::string(rest, 2), "gh");
  EXPECT_FALSE(pair.client.HasData());
}

TEST(sockets, a_time_out_is_told_apart_from_the_end_and_from_a_reset) {
  raw_listener peer;
  Socket client;
  ASSERT_TRUE(client.ConnectBlocking("127.0.0.1", peer.port));
  const int accepted = accept(peer.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  char byte;
  // The return value is -1 both for a time-out and for a broken connection, so LastReceiveFailed()
  // has to tell them apart. The three receive calls are each checked on an idle connection.
  EXPECT_EQ(client.RecvBuffered(&byte, 1, 20), -1);
  EXPECT_FALSE(client.LastReceiveFailed());
  EXPECT_EQ(client.Recv(&byte, 1, 20), -1);
  EXPECT_FALSE(client.LastReceiveFailed());
  EXPECT_FALSE(client.ReadRaw(&byte, 1, 20));
  EXPECT_FALSE(client.LastReceiveFailed());

  // Closing with unread data and a zero linger resets the connection.
  ASSERT_EQ(client.Send("x", 1), 1);
  // Gives the byte time to arrive, so that it lies unread when the descriptor is closed.
  std::this_thread::sleep_for(20ms);
  const linger abort_on_close{1, 0};
  setsockopt(accepted, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
  close(accepted);

  char buffer[64];
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Read(buffer, sizeof(buffer), 20));  // ends instead of retrying for ever
  EXPECT_TRUE(client.LastReceiveFailed());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST(sockets, read_ends_at_the_end_of_the_stream) {
  connected_pair pair;
  ASSERT_TRUE(pair.open());
  ASSERT_EQ(pair.server_side->Send("abc", 3), 3);
  // Destroying the socket closes it in the orderly way, so the client gets the three bytes and
  // then the end of the stream. Read reports false because eight were asked for, yet this is no
  // failure and the bytes stay in the buffer.
  pair.server_side.reset();
  char buffer[8];
  EXPECT_FALSE(pair.client.Read(buffer, 8, 20));
  EXPECT_FALSE(pair.client.LastReceiveFailed());
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(sockets, read_up_to_stops_at_the_end_of_the_stream) {
  connected_pair pair;
  ASSERT_TRUE(pair.open());
  ASSERT_EQ(pair.server_side->Send("hello", 5), 5);
  pair.server_side.reset();
  char buffer[16];
  // Where Read would report just false for a short stream, this returns the number of bytes that
  // came.
  EXPECT_EQ(pair.client.ReadUpTo(buffer, 16, 0), 5);
}

TEST(sockets, non_blocking_connect_completes_in_steps_and_starts_over_after_a_refusal) {
  ListenSocket listener;
  const unsigned short port = kavo::test::free_loopback_port();
  ASSERT_TRUE(listener.Listen(port, 4));
  Socket client;
  // A call may return false while the connection is still being made, and polling carries the same
  // attempt on to its end.
  EXPECT_TRUE(kavo::test::wait_until([&] { return client.Connect("127.0.0.1", port); }, 5s));
  EXPECT_TRUE(client.IsValid());

  const unsigned short closed_port = kavo::test::free_loopback_port();
  Socket refused;
  // A refusal may show up in a later call than the one that began the attempt, so several are made
  // with a pause between them. None may leave a socket that counts as valid.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(refused.Connect("127.0.0.1", closed_port));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(refused.IsValid());
}

TEST(sockets, only_ipv4_when_asked) {
  for (const char* only_ipv4 : {"1", "0"}) {
    // Both variables must be set before Listen. They belong to the whole process, so they are
    // removed after the loop to keep them from later tests.
    setenv("TRACY_ONLY_IPV4", only_ipv4, 1);
    setenv("TRACY_ONLY_LOCALHOST", "1", 1);
    ListenSocket listener;
    ASSERT_TRUE(listener.Listen(kavo::test::free_loopback_port(), 4));
    if (only_ipv4[0] == '1') {
      EXPECT_EQ(listener.Family(), AF_INET);
    } else {
      EXPECT_TRUE(listener.Family() == AF_INET6 || listener.Family() == AF_INET);  // IPv6 may be off here
    }
  }
  unsetenv("TRACY_ONLY_IPV4");
  unsetenv("TRACY_ONLY_LOCALHOST");
}

TEST(sockets, local_addresses_include_loopback) {
  const auto addresses = network_utils::getLocalIPAddresses();
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

}  // namespace
