/*
 * Forks a child that sends image frames at a fixed rate through an ipc server and notes each send
 * time in an anonymous shared mapping. Two atomics there carry the handshake: the child raises
 * `state`, the parent raises `go`. The constructor forks, start() waits for a subscriber and lets
 * the sending begin, and the destructor tells the child to end, reaps it and unmaps the memory.
 */
#include "bench/display_road/timed_publisher.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "network/zmq/server_zmq.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_queue_policy.h"

namespace bench_road {

// The sender's state: 0 waiting for a subscriber, 1 subscribed, 2 sending, 3 sent every frame.
// The parent's word: 0 wait, 1 start sending, 2 end (the sender closes its socket and leaves).
struct timed_publisher::shared_block {
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> go{0};
  // Has to stay the last member: the constructor maps extra room behind the block, and the array
  // runs on into it.
  std::atomic<int64_t> send_ns[1];  // m_frames of them
};

namespace {

void run_sender(const std::string& stream, const road_case& c, std::atomic<int32_t>& state, std::atomic<int32_t>& go,
                std::atomic<int64_t>* send_ns) {
  const stream_format format = format_of(c.format);
  // Filled once and sent unchanged, so the frames differ only in the header's time.
  std::vector<uint8_t> payload(size_t{c.width} * c.height * format.bytes_per_pixel, 0x40);
  image_header header;
  header.width = c.width;
  header.height = c.height;
  header.bytes_per_pixel = format.bytes_per_pixel;
  header.pixel_format = header.signal_format = format.wire;
  // A rate other than 24, 25 or 60 keeps the override, with its number in fps_value.
  header.fps = kavo::network::fps::fps_override;
  header.fps_value = c.fps;
  if (c.fps == 24.0) header.fps = kavo::network::fps::fps_24;
  if (c.fps == 25.0) header.fps = kavo::network::fps::fps_25;
  if (c.fps == 60.0) header.fps = kavo::network::fps::fps_60;
  auto server = std::make_unique<kavo::network::server_zmq>(stream.c_str(), kavo::network::server_zmq_type::ipc,
                                                            kavo::network::server_zmq_client_tracking::tracking,
                                                            nullptr, kavo::network::queue_mode_policy);
  while (!server->has_clients() && go.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (go.load() != 2) state.store(1);
  while (go.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (go.load() == 2) {
    server->stop();
    return;
  }
  state.store(2);
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / c.fps));
  auto due = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < c.frames() && go.load() != 2; ++i) {
    std::this_thread::sleep_until(due);
    // The next due time follows from the schedule, not from the wake-up, so a late send doesn't
    // shift the later ones: at 60 fps the step is 16,666,666 ns, and after a delay the overdue
    // frames go out without a sleep.
    due += period;
    header.time = static_cast<double>(i);
    // Stored before the send, so that the time is there when the receiver looks the frame up, and
    // the latency includes the send call.
    send_ns[i].store(kavo::network::steady_now_ns());
    server->send_data(header, payload.data(), payload.size());
  }
  state.store(3);
  // The last frames leave the socket before it closes.
  while (go.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server->stop();
}

}  // namespace

timed_publisher::timed_publisher(const std::string& stream, const road_case& c) : m_frames(c.frames()) {
  m_shared_bytes = sizeof(shared_block) + sizeof(std::atomic<int64_t>) * (m_frames + 1);
  void* memory = mmap(nullptr, m_shared_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // m_shared stays null and nothing is forked; start() then returns false and the accessors give
  // false or 0.
  if (memory == MAP_FAILED) return;
  m_shared = new (memory) shared_block;
  for (uint64_t i = 0; i <= m_frames; ++i) new (&m_shared->send_ns[i]) std::atomic<int64_t>(0);
  const pid_t parent = getpid();
  m_child = fork();
  if (m_child == 0) {
    // The sender goes with the road's process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before the prctl call would never trigger the signal; the changed parent
    // id shows that case.
    if (getppid() != parent) _exit(1);
    run_sender(stream, c, m_shared->state, m_shared->go, m_shared->send_ns);
    // Leaves without running the exit handlers and static destructors inherited from the parent.
    _exit(0);
  }
}

timed_publisher::~timed_publisher() {
  if (m_child > 0) {
    m_shared->go.store(2);
    // The child gets 5 s to leave by itself before it is killed. Both ways end in a waitpid that
    // collects it, and the mapping goes only after that.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(m_child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(m_child, SIGKILL);
        waitpid(m_child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (m_shared != nullptr) munmap(m_shared, m_shared_bytes);
}

bool timed_publisher::start() {
  if (m_shared == nullptr || m_child <= 0) return false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m_shared->state.load() != 1) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The subscription reaches the sender a moment after the connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  m_shared->go.store(1);
  return true;
}

bool timed_publisher::started() const { return m_shared != nullptr && m_shared->go.load() != 0; }

bool timed_publisher::done() const { return m_shared != nullptr && m_shared->state.load() == 3; }

int64_t timed_publisher::send_ns(uint64_t index) const {
  return m_shared != nullptr && index < m_frames ? m_shared->send_ns[index].load() : 0;
}

}  // namespace bench_road
