#pragma once
// Presence over UDP broadcast: an announcer sends its payload (a BroadcastInfo first) once a second,
// and a listener keeps a table of what it heard, keyed by sender address and the record's port. Both
// are loops that the owner runs on a thread of its own and ends by clearing `running`, then joins.
//
// The table is outside input: it holds at most `max_peers` entries, and an entry not heard for
// `peer_expiry` goes, so a flood of made-up senders cannot grow it without bound.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/sockets/broadcast_info.h"
#include "network/sockets/udp_broadcast.h"
#include "network/sockets/udp_listen.h"

namespace kavo::network {

class broadcast_server {
 public:
  void worker();

  UdpBroadcast udp;  // opened on the broadcast address by the owner
  uint16_t port = 0;
  std::atomic<bool> running{false};
  std::vector<uint8_t> payload;
  std::chrono::milliseconds interval{1000};
};

class broadcast_client {
 public:
  void worker();

  std::unordered_map<std::string, BroadcastInfo> peers;  // under `mutex`
  std::atomic<bool> running{false};
  UdpListen udp;  // bound by the owner
  std::mutex mutex;
  size_t max_peers = 256;
  std::chrono::seconds peer_expiry{60};
  std::chrono::milliseconds pause{1000};  // after each datagram taken in

 private:
  void take_in(BroadcastInfo record, const IpAddress& from);
};

}  // namespace kavo::network
