#pragma once
// What both halves of bench_display_road share: the stream's formats, the figures of a run and the
// publisher that sends time-stamped frames at 60 fps.
#include <unistd.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/wire/image_header.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/steady_time.h"

namespace bench_road {

using kavo::network::image_header;
using kavo::network::pixel_format;

inline constexpr double stream_fps = 60.0;
inline constexpr int window_width = 1280;
inline constexpr int window_height = 720;

inline double stream_seconds() {
  const char* text = std::getenv("KAVO_BENCH_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 10.0;
  return seconds > 0.0 ? seconds : 10.0;
}

struct stream_format {
  pixel_format wire;
  uint32_t bytes_per_pixel;
  GLenum internal_format, format, type;  // of the bare road's texture
};

inline stream_format format_of(int64_t code) {
  if (code == 3) return {pixel_format::BGRA_2_10_10_10, 4, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
  return {pixel_format::RGB8U, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
}

// What one run saw. Latencies are indexed by frame; 0 = never presented.
struct road_figures {
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t shown = 0;
  uint64_t replaced = 0;  // received, but a newer frame was presented first
  std::vector<double> present_ms;

  double percentile(double p) const {
    std::vector<double> values;
    for (double v : present_ms) {
      if (v > 0.0) values.push_back(v);
    }
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
  }
};

// Sends frames at the stream's rate on a thread of its own, each header's time its index, and keeps
// the steady-clock time of each send.
class timed_publisher {
 public:
  timed_publisher(const std::string& stream, uint32_t width, uint32_t height, stream_format format, double seconds)
      : m_frames(static_cast<uint64_t>(seconds * stream_fps)), m_send_ns(m_frames, 0),
        m_payload(size_t{width} * height * format.bytes_per_pixel, 0x40) {
    m_server = std::make_unique<kavo::network::server_zmq>(stream.c_str(), kavo::network::server_zmq_type::ipc,
                                                           kavo::network::server_zmq_client_tracking::tracking,
                                                           nullptr, kavo::network::queue_mode_policy);
    m_header.width = width;
    m_header.height = height;
    m_header.bytes_per_pixel = format.bytes_per_pixel;
    m_header.pixel_format = m_header.signal_format = format.wire;
    m_header.fps = kavo::network::fps::fps_60;
  }
  ~timed_publisher() {
    if (m_thread.joinable()) m_thread.join();
    m_server->stop();
  }

  // Waits for a subscriber (at most 5 s), then starts sending.
  bool start() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server->has_clients()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_thread = std::thread([this] { run(); });
    return true;
  }
  bool done() const { return m_done.load(); }
  uint64_t frames() const { return m_frames; }
  int64_t send_ns(uint64_t index) const { return index < m_frames ? m_send_ns[index] : 0; }

 private:
  void run() {
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / stream_fps));
    auto due = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < m_frames; ++i) {
      std::this_thread::sleep_until(due);
      due += period;
      m_header.time = static_cast<double>(i);
      m_send_ns[i] = kavo::network::steady_now_ns();
      m_server->send_data(m_header, m_payload.data(), m_payload.size());
    }
    m_done.store(true);
  }

  uint64_t m_frames;
  std::vector<int64_t> m_send_ns;
  std::vector<uint8_t> m_payload;
  image_header m_header;
  std::unique_ptr<kavo::network::server_zmq> m_server;
  std::thread m_thread;
  std::atomic<bool> m_done{false};
};

inline std::string unique_stream(const char* road) { return std::string("kavo_bench_road_") + road + "_" + std::to_string(getpid()); }


}  // namespace bench_road
