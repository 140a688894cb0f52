#include "KavoDisplayCommon/tester/tester.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "KavoDisplayCommon/tester/tester_patterns.h"
#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "network/wire/frame_limits.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/zmq_queue_policy.h"

namespace kd {
namespace {

using kavo::network::pixel_format;
using clock = frame_pacer::clock;

// Without clients the source checks again after this long (it still cycles, as a publisher without
// client tracking always has clients).
constexpr auto idle_wait = std::chrono::milliseconds(300);
// Pacing sleeps until this long before a frame is due and spins the rest: a sleep alone ends up to a
// scheduler tick late.
constexpr auto spin_window = std::chrono::milliseconds(1);

}  // namespace

size_t tester_frame_bytes(const kavo::network::image_header& header) {
  if (header.width < 1 || header.width > kavo::network::max_frame_dimension || header.height < 1 ||
      header.height > kavo::network::max_frame_dimension) {
    return 0;
  }
  int units = 0, rows = 0, unit_bytes = 0;
  if (!header.get_surface_size(units, rows, unit_bytes) || units <= 0 || rows <= 0 || unit_bytes <= 0) return 0;
  // The patterns write three bytes and the fourth at 4: other widths of an 8-bit pixel would overlap
  // their neighbours or run past the frame.
  const bool eight_bit = header.pixel_format == pixel_format::RGB8U || header.pixel_format == pixel_format::BGR8U;
  if (eight_bit && unit_bytes != 3 && unit_bytes != 4) return 0;
  const uint64_t bytes = uint64_t(units) * uint64_t(rows) * uint64_t(unit_bytes);
  return bytes <= kavo::network::max_payload_bytes ? static_cast<size_t>(bytes) : 0;
}

std::unique_ptr<kavo::network::server_consumer> Tester::make_default_publisher() {
  auto server = std::make_unique<kavo::network::server_zmq>("kavo_display", kavo::network::server_zmq_type::ipc,
                                                            kavo::network::server_zmq_client_tracking::none, nullptr,
                                                            kavo::network::zmq_queue_policy::from_environment());
  // The source has no fallback port: with the stream held by another publisher (a host's plug-in), it
  // would send to nobody while its window said it runs.
  if (server->bound_endpoint().empty()) {
    kavo::core::log()->error("Tester::start: the display's stream is held by another publisher; nothing is sent");
    return nullptr;
  }
  return server;
}

std::thread Tester::start_worker_thread(std::function<void()> body) { return std::thread(std::move(body)); }

Tester::Tester(publisher_factory make, worker_starter start)
    : make_publisher(std::move(make)), start_worker(std::move(start)) {}

Tester::~Tester() { stop(); }

bool Tester::start() {
  if (running) return true;
  if (thread.joinable()) thread.join();  // a thread that ended on an error
  server.reset();
  try {
    server = make_publisher ? make_publisher() : nullptr;
  } catch (const std::exception& e) {
    kavo::core::log()->error("Tester::start: no publisher: {}", e.what());
  }
  if (!server) return false;
  running = true;
  try {
    thread = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    running = false;
    throw std::runtime_error("thread constructor failed");
  }
  return true;
}

void Tester::stop() {
  {
    // Under the sleeps' mutex, so a sleep that is about to begin sees the flag.
    std::lock_guard lock(wake_mutex);
    running = false;
  }
  wake.notify_all();
  if (thread.joinable()) thread.join();
  if (server) {
    server->stop();
    server.reset();
  }
}

void Tester::update_settings(const TesterSettings& s) {
  std::lock_guard lock(settings_mutex);
  settings = s;
  settings_changed = true;
  ++settings_update_count;
}

TesterSettings Tester::requested_settings() {
  std::lock_guard lock(settings_mutex);
  return settings;
}

bool Tester::sleep_until(clock::time_point until) {
  std::unique_lock lock(wake_mutex);
  return !wake.wait_until(lock, until, [this] { return !running.load(); });
}

void Tester::run() {
  kavo::core::utils::set_thread_name("kavodisplay.tester");
  try {
    while (running) {
      if (!server->has_clients() && !sleep_until(clock::now() + idle_wait)) break;
      TesterSettings copy;
      {
        // The flag travels with the copy it belongs to: taken apart, a change arriving in between
        // would be consumed by a cycle still holding the older settings.
        std::lock_guard lock(settings_mutex);
        copy = settings;
        if (settings_changed) regenerate = true;
        settings_changed = false;
      }
      runner_cycle(copy);
    }
  } catch (const std::exception& e) {
    kavo::core::log()->error("Tester: exception {}", e.what());
    running = false;
  }
}

void Tester::pace(int fps) {
  const clock::time_point now = clock::now();
  const clock::time_point due = pacer.next_due(now, fps);
  if (now >= due) return;
  kavo::core::log()->debug("Fps: {}, waiting for: {}ms", fps,
                           std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
  if (!sleep_until(due - spin_window)) return;
  while (running && clock::now() < due) {
  }
}

void Tester::runner_cycle(const TesterSettings& s) {
  kavo::network::image_header header;
  int64_t width = s.width, height = s.height;
  if (s.random_size) {
    width -= static_cast<int64_t>(random_sizes() % 500);
    height -= static_cast<int64_t>(random_sizes() % 400);
  }
  // A side that is not a frame side stays out of range, so the frame is empty and not sent.
  header.width = static_cast<uint32_t>(std::clamp<int64_t>(width, 0, UINT32_MAX));
  header.height = static_cast<uint32_t>(std::clamp<int64_t>(height, 0, UINT32_MAX));
  header.bytes_per_pixel = s.bytes_per_pixel;
  header.time = time;
  set_header_rate(header, s.fps);
  if (s.ten_bit) header.pixel_format = header.signal_format = pixel_format::BGRA_2_10_10_10;

  const size_t size = tester_frame_bytes(header);
  if (size == 0 && !size_warned) {
    kavo::core::log()->warn("Tester: {}x{} at {} bytes per pixel is no frame size; nothing is sent", width, height,
                            s.bytes_per_pixel);
  }
  size_warned = size == 0;
  const size_t count = static_cast<size_t>(std::max(frame_count, 1));
  const bool stale = frames.size() != count || frames[0].size() != size;
  if (stale || regenerate) {
    if (!generate_frames(header, s.mode)) return;
    regenerate = false;
  }
  const std::vector<uint8_t>& frame = s.mode == TesterMode::color_bars ? frames[0] : frames[current_idx % count];

  if (s.fps != 0) {
    pace(s.fps);
  } else {
    pacer.reset();
  }
  if (!running || !server) return;
  kavo::core::log()->debug("Tester: sending {}x{}x{}", width, height, s.bytes_per_pixel & 7);
  if (!frame.empty()) {
    server->send_data(header, frame.data(), frame.size());
    // Counted per frame sent, so a cycle cut short by a stop leaves no gap in the times a receiver sees.
    time += 1.0;
  }
  ++current_idx;
}

bool Tester::generate_frames(const kavo::network::image_header& header, TesterMode mode) {
  const int count = std::max(frame_count, 1);
  if (frames.size() != static_cast<size_t>(count)) frames.assign(static_cast<size_t>(count), {});
  const size_t size = tester_frame_bytes(header);
  pattern_layout layout;
  layout.width = static_cast<int>(header.width);
  layout.height = static_cast<int>(header.height);
  layout.bytes_per_pixel = static_cast<int>(header.bytes_per_pixel & 7);
  layout.ten_bit = header.pixel_format == pixel_format::BGRA_2_10_10_10;

  bool complete = true;
  if (mode == TesterMode::color_bars) {
    // The bars never move: one frame, sent every cycle; the other frames are left as they are.
    frames[0].resize(size);
    complete = size == 0 || write_color_bars(frames[0].data(), layout, running);
  } else {
    const bool sine = mode == TesterMode::sine_wave;  // any other value: gradients
    std::atomic<int> next{0};
    std::atomic<bool> abandoned{false};
    const auto work = [&] {
      for (int k = next++; k < count; k = next++) {
        if (!running) {
          abandoned = true;
          return;
        }
        std::vector<uint8_t>& frame = frames[static_cast<size_t>(k)];
        frame.resize(size);
        if (size == 0) continue;
        const bool written = sine ? write_sine(frame.data(), layout, k, count, running)
                                  : write_gradient(frame.data(), layout, k, count, running);
        if (!written) {
          abandoned = true;
          return;
        }
      }
    };
    // A bounded pool: the frames are independent, and one thread each would be 64 at once.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min(hardware, static_cast<unsigned>(count));
    std::vector<std::thread> pool;
    // Reserved first: a started worker must be in the pool before anything else can throw, or its
    // thread object would end the process unjoined.
    pool.reserve(workers);
    for (unsigned i = 1; i < workers; ++i) {
      try {
        pool.push_back(start_worker(work));
      } catch (const std::exception& e) {
        // Out of threads (a process or user limit): the frames are made by the threads there are. Said
        // once: with random sizes every cycle generates.
        if (!short_pool_reported)
          kavo::core::log()->warn("Tester: a generation worker could not start ({}); generating on {} thread(s)",
                                  e.what(), pool.size() + 1);
        short_pool_reported = true;
        break;
      }
    }
    work();
    for (std::thread& worker : pool) worker.join();
    complete = !abandoned;
  }
  if (!complete) {
    frames.clear();  // half-written frames are never sent; the next start generates again
    return false;
  }
  return true;
}

}  // namespace kd
