// Presence on loopback: announcers and listeners finding each other, and what the listener keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

#include "network/sockets/presence.h"
#include "tests/network/frame_link_fixture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace kavo::network;
using namespace std::chrono_literals;

std::vector<uint8_t> record_bytes(uint32_t port, size_t size = sizeof(BroadcastInfo)) {
  BroadcastInfo info;
  info.port = port;
  info.last_seen = 12345;
  std::memcpy(info.ip, "9.9.9.9", 7);
  for (size_t i = 0; i < sizeof(info.sender_data_44); ++i) info.sender_data_44[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> bytes(size, 0xEE);
  std::memcpy(bytes.data(), &info, std::min(size, sizeof(info)));
  return bytes;
}

// A listener with its worker thread, joined on destruction.
struct running_listener {
  broadcast_client client;
  std::thread thread;
  // The port is opened here but the worker waits for start(), so a test can set limits such as
  // max_peers in between without taking the lock.
  explicit running_listener(uint16_t port, std::chrono::milliseconds pause = 20ms) {
    client.pause = pause;
    EXPECT_TRUE(client.udp.Listen(port));
  }
  void start() { thread = std::thread([this] { client.worker(); }); }
  // The flag has to be cleared before the join, or the join would wait for a worker that is still
  // looping. A listener that was never started has no thread, and joining that would throw.
  ~running_listener() {
    client.running.store(false);
    if (thread.joinable()) thread.join();
  }
  size_t peer_count() {
    std::lock_guard lock(client.mutex);
    return client.peers.size();
  }
  bool has(const std::string& key) {
    std::lock_guard lock(client.mutex);
    return client.peers.contains(key);
  }
  // Returns a copy, which stays valid after the lock is released. at() throws for an unknown key,
  // so check has() first.
  BroadcastInfo peer(const std::string& key) {
    std::lock_guard lock(client.mutex);
    return client.peers.at(key);
  }
};

struct running_announcer {
  broadcast_server server;
  std::thread thread;
  // `port` is the UDP port the datagrams go to, while `record_port` is only written into the
  // record and makes up the last part of the listener's key. The payload is filled before the
  // thread starts, so the worker never sees it half written.
  running_announcer(const char* address, uint16_t port, uint32_t record_port) {
    EXPECT_TRUE(server.udp.Open(address, port));
    server.port = port;
    server.payload = record_bytes(record_port);
    thread = std::thread([this] { server.worker(); });
  }
  ~running_announcer() {
    server.running.store(false);
    thread.join();
  }
};

TEST(presence, two_nodes_on_loopback_see_each_other_within_two_seconds) {
  const uint16_t port = kavo::test::free_loopback_port();
  // Each node listens and announces on the shared port; broadcasts reach both listeners. The listeners
  // keep the one-second pause, as deployed.
  running_listener node_a(port, 1000ms), node_b(port, 1000ms);
  node_a.start();
  node_b.start();
  const auto before = std::chrono::steady_clock::now();
  running_announcer announce_a("127.255.255.255", port, 1111);
  running_announcer announce_b("127.255.255.255", port, 2222);
  // Each node is checked for the other's record, since it may hear its own as well. The wait is
  // longer than the bound below, so a late discovery and a missing one fail differently.
  EXPECT_TRUE(kavo::test::wait_until([&] { return node_a.has("127.0.0.1:2222") && node_b.has("127.0.0.1:1111"); }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s + 500ms);  // the bound plus scheduling slack
}

// Three records that must be refused go out ahead of a good one. Once the good one is in the table
// the others have been handled too, so a count of 1 shows that they were dropped.
TEST(presence, the_listener_keeps_the_record_with_its_own_address_and_time) {
  const uint16_t port = kavo::test::free_loopback_port();
  running_listener listener(port);
  listener.start();
  UdpBroadcast sender;
  ASSERT_TRUE(sender.Open("127.0.0.1", port));
  const auto short_one = record_bytes(7, sizeof(BroadcastInfo) - 1);
  sender.Send(port, short_one.data(), static_cast<int>(short_one.size()));
  auto wrong_magic = record_bytes(8);
  wrong_magic[0] ^= 1;
  sender.Send(port, wrong_magic.data(), static_cast<int>(wrong_magic.size()));
  auto wrong_version = record_bytes(9);
  wrong_version[4] = 2;
  sender.Send(port, wrong_version.data(), static_cast<int>(wrong_version.size()));
  // A datagram longer than the struct is accepted, and its filler tail is ignored.
  const auto long_one = record_bytes(10, 200);
  const uint64_t before_us = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  sender.Send(port, long_one.data(), static_cast<int>(long_one.size()));

  // The key joins the address the datagram came from with the port inside the record, not the
  // address the record claims.
  ASSERT_TRUE(kavo::test::wait_until([&] { return listener.has("127.0.0.1:10"); }));
  EXPECT_EQ(listener.peer_count(), 1u);  // short, foreign-magic and other-version records are ignored
  const BroadcastInfo kept = listener.peer("127.0.0.1:10");
  EXPECT_STREQ(kept.ip, "127.0.0.1");
  const uint64_t last_seen = kept.last_seen;  // a packed field: copied before gtest binds a reference
  EXPECT_GE(last_seen, before_us);
  EXPECT_EQ(std::memcmp(kept.sender_data_44, record_bytes(10).data() + 44, 128), 0);
}

TEST(presence, the_table_is_capped_and_forgets_silent_peers) {
  const uint16_t port = kavo::test::free_loopback_port();
  running_listener listener(port, 1ms);
  listener.client.max_peers = 3;
  listener.client.peer_expiry = 1s;
  listener.start();
  UdpBroadcast sender;
  ASSERT_TRUE(sender.Open("127.0.0.1", port));
  // With room for three, records 1 to 3 fill the table, 4 pushes out 1 and 5 pushes out 2. Waiting
  // for each record before sending the next keeps their arrival times in order.
  for (uint32_t p = 1; p <= 5; ++p) {
    const auto bytes = record_bytes(p);
    sender.Send(port, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(kavo::test::wait_until([&] { return listener.has("127.0.0.1:" + std::to_string(p)); }));
    EXPECT_LE(listener.peer_count(), 3u);
  }
  EXPECT_FALSE(listener.has("127.0.0.1:1"));  // the stalest made room
  EXPECT_TRUE(listener.has("127.0.0.1:5"));

  // The pause outlasts the one-second expiry, so 3 and 4 are due to go. Peer 5 is just as old and
  // is announced again, which leaves it as the single entry.
  std::this_thread::sleep_for(1100ms);
  const auto again = record_bytes(5);
  sender.Send(port, again.data(), static_cast<int>(again.size()));
  ASSERT_TRUE(kavo::test::wait_until([&] { return listener.peer_count() == 1; }));
  EXPECT_TRUE(listener.has("127.0.0.1:5"));
}

TEST(presence, workers_end_soon_after_running_is_cleared) {
  const uint16_t port = kavo::test::free_loopback_port();
  auto listener = std::make_unique<running_listener>(port, 1000ms);
  listener->start();
  auto announcer = std::make_unique<running_announcer>("127.0.0.1", port, 1);
  ASSERT_TRUE(kavo::test::wait_until([&] { return listener->client.running.load() && announcer->server.running.load(); }));
  const auto before = std::chrono::steady_clock::now();
  announcer.reset();
  // reset() runs the destructor, which clears the flag and joins. The bound of 1500 ms leaves room
  // for one full listener pause of 1000 ms.
  listener.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
}

}  // namespace
