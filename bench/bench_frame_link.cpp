// Frame-link throughput and latency: the C++ publisher to the C++ subscriber receiving into pooled
// buffers, over ipc and tcp, in queue mode; and, in the same run, a python3-zmq pair moving the same
// frames with zero-copy receive as the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/steady_time.h"
#include "tools/frame_link/slot_pool.h"

namespace {
using namespace kavo;
using namespace kavo::network;

constexpr int in_flight = 4;  // frames the sender may be ahead of the receiver, as a paced host would be

struct link {
  std::atomic<uint64_t> received{0};
  std::atomic<int64_t> last_latency_ns{0};
  tools::slot_pool pool{[this](const tools::received_frame& f) {
    last_latency_ns.store(steady_now_ns() - static_cast<int64_t>(f.header.time));
    received.fetch_add(1);
    received.notify_all();
  }};
  std::unique_ptr<server_zmq> server;
  std::shared_ptr<client_zmq> client;

  explicit link(bool tcp) {
    const std::string stream = tcp ? "47811" : "kavo_bench_" + std::to_string(getpid());
    server = std::make_unique<server_zmq>(stream.c_str(), tcp ? server_zmq_type::tcp : server_zmq_type::ipc,
                                          server_zmq_client_tracking::tracking, nullptr, queue_mode_policy);
    client = std::make_shared<client_zmq>(pool, stream.c_str(), tcp ? client_zmq_type::tcp : client_zmq_type::ipc,
                                          nullptr, queue_mode_policy);
    client->start({});
    while (!server->has_clients()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~link() {
    client->stop();
    server->stop();
  }
  // Sleeps rather than spins: a spinning sender would compete with the link's own threads.
  void wait_for(uint64_t count) const {
    for (uint64_t now = received.load(); now < count; now = received.load()) received.wait(now);
  }
};

image_header frame_header(uint32_t width, uint32_t height) {
  image_header h;
  h.width = width;
  h.height = height;
  h.bytes_per_pixel = 4;
  h.fps = fps::fps_60;
  return h;
}

void cpp_throughput(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  const bool tcp = state.range(2) != 0;
  link l(tcp);
  image_header h = frame_header(width, height);
  std::vector<uint8_t> payload(size_t{width} * height * 4, 0x5A);
  uint64_t sent = 0;
  for (auto _ : state) {
    l.wait_for(sent > in_flight ? sent - in_flight : 0);
    h.time = static_cast<double>(steady_now_ns());
    l.server->send_data(h, payload.data(), payload.size());
    ++sent;
  }
  l.wait_for(sent);
  state.SetBytesProcessed(static_cast<int64_t>(sent * payload.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  state.SetLabel(tcp ? "C++ tcp" : "C++ ipc");
}

void cpp_latency_1080p(benchmark::State& state) {
  link l(false);
  image_header h = frame_header(1920, 1080);
  std::vector<uint8_t> payload(1920 * 1080 * 4, 0x5A);
  std::vector<double> latencies_ms;
  uint64_t sent = 0;
  for (auto _ : state) {
    h.time = static_cast<double>(steady_now_ns());
    l.server->send_data(h, payload.data(), payload.size());
    l.wait_for(++sent);
    latencies_ms.push_back(static_cast<double>(l.last_latency_ns.load()) / 1e6);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[std::min(latencies_ms.size() - 1, latencies_ms.size() * 99 / 100)];
  state.SetLabel("send to finalize, ipc");
}

// Runs the python pair once per size and transport and reports its own measurement.
void python_reference(benchmark::State& state) {
  const auto width = state.range(0);
  const auto height = state.range(1);
  const bool tcp = state.range(2) != 0;
  double frames_per_s = 0;
  for (auto _ : state) {
    const std::string command = std::string("/usr/bin/python3 ") + KAVO_BENCH_SOURCE_DIR + "/frame_link_python_pair.py " +
                                std::to_string(width) + " " + std::to_string(height) + " " + (tcp ? "tcp" : "ipc");
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &frames_per_s) != 1) state.SkipWithError("python pair failed");
    if (pipe) pclose(pipe);
  }
  const double bytes = static_cast<double>(width * height * 4);
  state.counters["frames/s"] = frames_per_s;
  state.counters["GB/s"] = frames_per_s * bytes / 1e9;
  state.SetLabel(tcp ? "python3-zmq tcp, zero-copy receive" : "python3-zmq ipc, zero-copy receive");
}

}  // namespace

BENCHMARK(cpp_throughput)->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Args({3840, 2160, 0})->Args({3840, 2160, 1})
    ->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(python_reference)->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Args({3840, 2160, 0})->Args({3840, 2160, 1})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cpp_latency_1080p)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
