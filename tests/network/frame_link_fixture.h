#pragma once
// What the frame-link tests share: payloads whose bytes follow from the frame's time (so a receiver can
// verify them), a recording receive pool, and a free loopback port.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/memory_pool.h"
#include "network/wire/image_header.h"
#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "tools/frame_link/slot_pool.h"

namespace kavo::test {

inline void fill_payload(std::vector<uint8_t>& bytes, uint64_t index) {
  for (size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<uint8_t>(index * 7 + j * 13 + (j >> 8));
}

inline bool payload_matches(const uint8_t* data, size_t size, uint64_t index) {
  for (size_t j = 0; j < size; ++j)
    if (data[j] != static_cast<uint8_t>(index * 7 + j * 13 + (j >> 8))) return false;
  return true;
}

// A 4-byte-per-pixel RGB8U frame header with `time` set to the frame's index.
inline network::image_header test_header(uint32_t width, uint32_t height, uint64_t index) {
  network::image_header h;
  h.width = width;
  h.height = height;
  h.bytes_per_pixel = 4;
  h.fps = network::fps::fps_25;
  h.time = static_cast<double>(index);
  return h;
}

struct received {
  double time;
  uint32_t flags;
  bool payload_intact;
  bool audio_intact;
  size_t size;
  network::fps fps;
  double counted_time;  // get_time() with the header as delivered
};

// Records every delivered frame, checking its payload (and audio, when present) against its time.
class frame_recorder {
 public:
  frame_recorder()
      : pool(
            [this](const tools::received_frame& f) {
              const auto index = static_cast<uint64_t>(f.header.time >= 0 ? f.header.time : 0);
              received r{f.header.time,
                         f.header.flags,
                         payload_matches(f.data, f.size, index),
                         f.audio_size == 0 || payload_matches(f.audio, f.audio_size, index + 1000),
                         f.size,
                         f.header.fps,
                         f.header.get_time()};
              std::lock_guard guard(lock);
              frames.push_back(r);
              count.store(frames.size());
            },
            [this](const network::image_header&) { rejected_notices.fetch_add(1); }) {}

  std::vector<received> snapshot() {
    std::lock_guard guard(lock);
    return frames;
  }
  std::vector<received> live_frames() {
    std::vector<received> out;
    for (const auto& f : snapshot())
      if (!network::has_flag(f.flags, network::frame_flags::watchdog)) out.push_back(f);
    return out;
  }

  tools::slot_pool pool;
  std::atomic<size_t> count{0};
  std::atomic<int> rejected_notices{0};

 private:
  std::mutex lock;
  std::vector<received> frames;
};

// A publisher in queue mode on the local socket of `stream`.
std::unique_ptr<network::server_zmq> ipc_server(
    const std::string& stream, network::server_zmq_client_tracking tracking = network::server_zmq_client_tracking::none);

// A subscriber of `stream` in queue mode over the local socket, started, that has heard from the
// publisher once (the keep-alive that tells the subscription arrived), so what a test sends next is
// received; null when nothing came within the wait.
std::shared_ptr<network::client_zmq> subscribed_ipc_client(network::memory_pool& pool, const std::string& stream);

// A loopback port that was free a moment ago.
uint16_t free_loopback_port();
// A TCP socket listening on a free loopback port (backlog 4), and that port.
int listen_on_loopback(uint16_t& port);

}  // namespace kavo::test
