// Frame-link throughput: the C++ publisher to the C++ subscriber against python3-zmq pairs moving the
// same two-part frames, in the same run and interleaved, so a load that comes and goes on the machine
// falls on all of them: for each size (1080p, 4K) and transport (ipc, tcp) three rounds of C++, python
// doing the link's work, python zero-copy. The C++ subscriber receives into a pool built as the display
// application's receive pool is: 32 slots in a free ring, each frame's buffer from
// kavo::system::memory_pool (no zero-fill), given back once the frame has been taken.
//
// The reference is the python pair that does what the link's contracts ask: a context (and I/O thread)
// per end, as the host's and the display application's processes have; a copy of the frame before it
// is sent, since send_data's caller may overwrite its buffer at once; and a copy into a receive buffer,
// since the subscriber fills buffers its owner lends. The zero-copy pair (one shared context,
// nothing copied in user space) is the lighter reference used before; its ratio is printed beside.
//
// After the rounds: each round's frames per second and ratios, and per size and transport the median
// ratios. Then the send-to-finalize latency at 1080p over ipc.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/memory_pool.h"
#include "network/zmq/client_zmq.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/steady_time.h"
#include "system/memory/memory_pool.h"
#include "system/tasks/ring_buffer.h"

namespace {
using namespace kavo;
using namespace kavo::network;

constexpr int in_flight = 4;  // frames the sender may be ahead of the receiver, as a paced host would be
constexpr int rounds = 3;

// The display application's receive pool, as it lends and takes back buffers.
class receive_pool final : public network::memory_pool {
 public:
  using frame_callback = std::function<void(system::range, const image_header&)>;
  static constexpr int slot_count = 32;

  explicit receive_pool(frame_callback callback) : on_frame(std::move(callback)) {
    for (int id = 0; id < slot_count; ++id) free_slots.push(id);
  }

  int request(uint8_t** data, size_t size, uint8_t** audio, size_t audio_size, bool) override {
    if (free_slots.empty()) return -1;
    const int id = free_slots.pop();
    frames[id] = system::memory_pool::ptr->alloc(size, "frame");
    *data = static_cast<uint8_t*>(frames[id].data);
    if (audio_size != 0) {
      audios[id] = system::memory_pool::ptr->alloc(audio_size, "audio");
      *audio = static_cast<uint8_t*>(audios[id].data);
    }
    return id;
  }
  // The frame's range belongs to the callback from here on.
  void finalize(int id, const image_header& header) override {
    if (id < 0 || id >= slot_count) return;
    on_frame(std::exchange(frames[id], {}), header);
    give_back(audios[id]);
    free_slots.push(id);
  }
  void cancel(int id) override {
    if (id < 0 || id >= slot_count) return;
    give_back(frames[id]);
    give_back(audios[id]);
    free_slots.push(id);
  }

 private:
  static void give_back(system::range& r) {
    if (r.data != nullptr) system::memory_pool::ptr->give_back(std::exchange(r, {}));
  }

  system::ring_buffer<int, slot_count> free_slots;
  system::range frames[slot_count];
  system::range audios[slot_count];
  frame_callback on_frame;
};

struct link {
  std::mutex received_lock;
  std::condition_variable received_changed;
  uint64_t received = 0;  // guarded by received_lock
  std::atomic<int64_t> last_latency_ns{0};
  receive_pool pool{[this](system::range frame, const image_header& header) {
    last_latency_ns.store(steady_now_ns() - static_cast<int64_t>(header.time));
    system::memory_pool::ptr->give_back(frame);  // as the display road does once the upload has the pixels
    {
      std::lock_guard lock(received_lock);
      ++received;
    }
    received_changed.notify_one();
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
  // Sleeps on a condition variable, as the python pair does: std::atomic::wait spins and calls
  // sched_yield before it sleeps (about four yields a frame here), and beside other work each yield
  // hands the processor away.
  void wait_for(uint64_t count) {
    std::unique_lock lock(received_lock);
    received_changed.wait(lock, [&] { return received >= count; });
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

// As many frames as the python pair moves: 600 at 1080p, fewer for larger frames.
int frame_count_for(int64_t width, int64_t height) {
  return std::max(60, static_cast<int>(600 * 1920 * 1080 / (width * height)));
}

// Frames per second from the first send to the last frame received, with the python pair's window.
double cpp_pair_fps(uint32_t width, uint32_t height, bool tcp) {
  link l(tcp);
  image_header h = frame_header(width, height);
  std::vector<uint8_t> payload(size_t{width} * height * 4, 0x5A);
  const int frame_count = frame_count_for(width, height);
  const auto start = std::chrono::steady_clock::now();
  for (int sent = 0; sent < frame_count; ++sent) {
    if (sent > in_flight) l.wait_for(static_cast<uint64_t>(sent - in_flight));
    h.time = static_cast<double>(steady_now_ns());
    l.server->send_data(h, payload.data(), payload.size());
  }
  l.wait_for(static_cast<uint64_t>(frame_count));
  return frame_count / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double python_pair_fps(int64_t width, int64_t height, bool tcp, bool zero_copy) {
  const std::string command = std::string("/usr/bin/python3 ") + KAVO_BENCH_SOURCE_DIR + "/frame_link_python_pair.py " +
                              std::to_string(width) + " " + std::to_string(height) + " " + (tcp ? "tcp" : "ipc") +
                              (zero_copy ? " zero-copy" : " link");
  double frames_per_s = 0;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  if (std::fscanf(pipe, "%lf", &frames_per_s) != 1) frames_per_s = 0;
  pclose(pipe);
  return frames_per_s;
}

enum class side { cpp, python, python_zero_copy };

struct config {
  int64_t width, height;
  bool tcp;
  bool operator<(const config& o) const {
    return std::tie(width, height, tcp) < std::tie(o.width, o.height, o.tcp);
  }
};

// Frames per second of each round, by configuration and side.
std::map<config, std::map<side, std::vector<double>>> results;

void run_round(benchmark::State& state, config c, side s) {
  double fps = 0;
  for (auto _ : state) {
    fps = s == side::cpp ? cpp_pair_fps(static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), c.tcp)
                         : python_pair_fps(c.width, c.height, c.tcp, s == side::python_zero_copy);
  }
  if (fps <= 0) {
    state.SkipWithError("the pair moved no frames");
    return;
  }
  results[c][s].push_back(fps);
  state.counters["frames/s"] = fps;
  state.counters["GB/s"] = fps * static_cast<double>(c.width * c.height * 4) / 1e9;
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_ratios() {
  std::printf("\nFrame link, frames per second; ratio = C++ / python doing the link's work, zero-copy ratio = C++ / "
              "python zero-copy\n");
  std::printf("%-10s %-4s %5s %9s %9s %7s %9s %7s\n", "size", "link", "round", "C++", "python", "ratio", "zero-copy",
              "ratio");
  for (const auto& [c, sides] : results) {
    const auto& cpp = sides.count(side::cpp) ? sides.at(side::cpp) : std::vector<double>{};
    const auto& py = sides.count(side::python) ? sides.at(side::python) : std::vector<double>{};
    const auto& zero_copy = sides.count(side::python_zero_copy) ? sides.at(side::python_zero_copy) : std::vector<double>{};
    const size_t n = std::min({cpp.size(), py.size(), zero_copy.size()});
    if (n == 0) continue;
    std::vector<double> ratios, zero_copy_ratios;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    for (size_t r = 0; r < n; ++r) {
      ratios.push_back(cpp[r] / py[r]);
      zero_copy_ratios.push_back(cpp[r] / zero_copy[r]);
      std::printf("%-10s %-4s %5zu %9.1f %9.1f %7.2f %9.1f %7.2f\n", size.c_str(), c.tcp ? "tcp" : "ipc", r + 1,
                  cpp[r], py[r], ratios.back(), zero_copy[r], zero_copy_ratios.back());
    }
    std::printf("%-10s %-4s %5s %9.1f %9.1f %7.2f %9.1f %7.2f   (medians)\n", size.c_str(), c.tcp ? "tcp" : "ipc", "",
                median(cpp), median(py), median(ratios), median(zero_copy), median(zero_copy_ratios));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  system::memory_pool pool;
  pool.init();
  system::memory_pool::ptr = &pool;

  const config configs[] = {{1920, 1080, false}, {1920, 1080, true}, {3840, 2160, false}, {3840, 2160, true}};
  const std::pair<side, const char*> sides[] = {
      {side::cpp, "cpp"}, {side::python, "python"}, {side::python_zero_copy, "python_zero_copy"}};
  for (const config& c : configs) {
    for (int r = 1; r <= rounds; ++r) {
      for (const auto& [s, label] : sides) {
        const std::string name = std::string("frame_link/") + label + "/" + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + "/" + (c.tcp ? "tcp" : "ipc") + "/round" +
                                 std::to_string(r);
        benchmark::RegisterBenchmark(name.c_str(), run_round, c, s)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RegisterBenchmark("cpp_latency_1080p", cpp_latency_1080p)
      ->Iterations(300)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  print_ratios();
  benchmark::Shutdown();
  system::memory_pool::ptr = nullptr;
  pool.release();
  return 0;
}
