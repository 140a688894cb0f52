/*
 * Runs the two presence loops. The sending loop broadcasts its payload, then pauses; the listening
 * loop checks the size, magic and version of a datagram and hands the record to take_in, which
 * updates the peer table under the mutex. The sender reads port, payload and interval without a
 * lock, so they must be set before its thread starts.
 */
#include "network/sockets/presence.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace kavo::network {
namespace {

uint64_t system_clock_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Sleeps `total` in short steps, so that clearing `running` ends the loop soon.
void pause_while_running(const std::atomic<bool>& running, std::chrono::milliseconds total) {
  // The steady clock keeps a change of the wall clock from stretching or cutting the pause.
  const auto until = std::chrono::steady_clock::now() + total;
  while (running.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(total, std::chrono::milliseconds(10)));
}

}  // namespace

void broadcast_server::worker() {
  running.store(true);
  while (running.load()) {
    udp.Send(port, payload.data(), static_cast<int>(payload.size()));
    pause_while_running(running, interval);
  }
}

void broadcast_client::worker() {
  running.store(true);
  while (running.load()) {
    size_t len = 0;
    IpAddress from;
    const char* datagram = udp.Read(len, from, 10);
    if (datagram && len >= sizeof(BroadcastInfo)) {
      BroadcastInfo record;
      // Copied out because the datagram buffer need not be aligned for the record; bytes after the
      // record are ignored.
      std::memcpy(&record, datagram, sizeof(record));
      // A record of another kind is dropped without the pause, so it cannot hold back a real one.
      if (record.magic != broadcast_magic || record.version != broadcast_version) continue;
      take_in(record, from);
    }
    pause_while_running(running, pause);
  }
}

void broadcast_client::take_in(BroadcastInfo record, const IpAddress& from) {
  // Whatever address the record claims is replaced by the one the datagram came from.
  std::memset(record.ip, 0, sizeof(record.ip));
  std::memcpy(record.ip, from.text, std::min(std::strlen(from.text), sizeof(record.ip)));
  record.last_seen = system_clock_us();
  const std::string key = std::string(from.text) + ":" + std::to_string(record.port);
  const uint64_t oldest_kept = record.last_seen - static_cast<uint64_t>(
                                                      std::chrono::duration_cast<std::chrono::microseconds>(peer_expiry).count());
  std::lock_guard lock(mutex);
  std::erase_if(peers, [oldest_kept](const auto& entry) { return entry.second.last_seen < oldest_kept; });
  // With 256 allowed, a new 257th key pushes out the entry heard longest ago, while a known key is
  // just overwritten. The empty() test keeps end() from being erased when max_peers is 0.
  if (!peers.contains(key) && peers.size() >= max_peers && !peers.empty()) {
    const auto stalest = std::min_element(peers.begin(), peers.end(), [](const auto& a, const auto& b) {
      return a.second.last_seen < b.second.last_seen;
    });
    peers.erase(stalest);
  }
  if (max_peers != 0) peers[key] = record;
}

}  // namespace kavo::network
