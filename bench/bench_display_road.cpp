// The display road end to end under Xvfb: a publisher in this process sends time-stamped frames at 60
// fps for a while (10 s unless KAVO_BENCH_SECONDS says otherwise) and the road receives, uploads and
// presents them in a window. Reported per run: frames per second shown, the latency from the send to
// the first present that shows the frame (median, p99) and the frames lost on the way by cause.
//
// The reference, in the same run and in turn with ours, is the bare road: a plain ZeroMQ subscriber,
// glTextureSubImage2D from a pixel buffer, a blit to the window and a swap, all on one thread.
//
// Run it as it is and on two cores: taskset -c 0,1 env LP_NUM_THREADS=2 bench_display_road
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <zmq.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/wire/image_header.h"
#include "network/zmq/server_zmq.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_endpoints.h"

namespace {

using kavo::network::image_header;
using kavo::network::pixel_format;

constexpr double stream_fps = 60.0;
constexpr int window_width = 1280;
constexpr int window_height = 720;

double stream_seconds() {
  const char* text = std::getenv("KAVO_BENCH_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 10.0;
  return seconds > 0.0 ? seconds : 10.0;
}

struct stream_format {
  pixel_format wire;
  uint32_t bytes_per_pixel;
  GLenum internal_format, format, type;  // of the bare road's texture
};

stream_format format_of(int64_t code) {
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

std::string unique_stream(const char* road) { return std::string("kavo_bench_road_") + road + "_" + std::to_string(getpid()); }

// The reference: one thread receives, uploads the newest frame through a pixel buffer, blits it to the
// window and swaps.
class bare_road {
 public:
  bare_road(uint32_t width, uint32_t height, stream_format format)
      : m_width(width), m_height(height), m_format(format), m_bytes(size_t{width} * height * format.bytes_per_pixel) {}
  ~bare_road() {
    if (m_window == nullptr) return;
    glDeleteSync(m_upload_done);
    glUnmapNamedBuffer(m_pixels);
    glDeleteBuffers(1, &m_pixels);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_texture);
    glfwDestroyWindow(m_window);
  }

  bool open() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    m_window = glfwCreateWindow(window_width, window_height, "bench_display_road: bare road", nullptr, nullptr);
    if (m_window == nullptr) return false;
    glfwMakeContextCurrent(m_window);
    glfwSwapInterval(0);
    glCreateTextures(GL_TEXTURE_2D, 1, &m_texture);
    glTextureStorage2D(m_texture, 1, m_format.internal_format, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
    glCreateFramebuffers(1, &m_framebuffer);
    glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_texture, 0);
    glCreateBuffers(1, &m_pixels);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(m_pixels, static_cast<GLsizeiptr>(m_bytes), nullptr, flags);
    m_mapped = static_cast<uint8_t*>(glMapNamedBufferRange(m_pixels, 0, static_cast<GLsizeiptr>(m_bytes), flags));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return m_mapped != nullptr;
  }

  road_figures run(double seconds) {
    road_figures figures;
    const std::string stream = unique_stream("bare");
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::rcvhwm, kavo::network::queue_mode_policy.hwm);
    socket.set(zmq::sockopt::subscribe, "");
    socket.connect(kavo::network::ipc_endpoint(kavo::network::zmq_utils::id_to_ipc(stream.c_str())).c_str());
    timed_publisher publisher(stream, m_width, m_height, m_format, seconds);
    figures.present_ms.assign(publisher.frames(), 0.0);
    if (!publisher.start()) return figures;
    zmq::message_t newest;
    int64_t newest_index = -1;
    auto quiet_since = std::chrono::steady_clock::now();
    while (!publisher.done() || std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(500)) {
      zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
      zmq::poll(&item, 1, std::chrono::milliseconds(2));
      glfwPollEvents();
      zmq::message_t header_part;
      while (socket.recv(header_part, zmq::recv_flags::dontwait)) {
        quiet_since = std::chrono::steady_clock::now();
        zmq::message_t payload;
        const bool has_payload = header_part.more() && socket.recv(payload, zmq::recv_flags::none).has_value();
        while (payload.more()) {
          zmq::message_t extra;
          if (!socket.recv(extra, zmq::recv_flags::none) || !extra.more()) break;
        }
        if (!has_payload || header_part.size() != sizeof(image_header) || payload.size() < m_bytes) continue;
        image_header header;
        std::memcpy(static_cast<void*>(&header), header_part.data(), sizeof(header));
        ++figures.received;
        if (newest_index >= 0) ++figures.replaced;
        newest = std::move(payload);
        newest_index = static_cast<int64_t>(header.time);
      }
      if (newest_index < 0) continue;
      present(newest);
      const int64_t shown_ns = kavo::network::steady_now_ns();
      if (static_cast<uint64_t>(newest_index) < publisher.frames()) {
        figures.present_ms[static_cast<size_t>(newest_index)] =
            static_cast<double>(shown_ns - publisher.send_ns(static_cast<uint64_t>(newest_index))) / 1e6;
      }
      ++figures.shown;
      newest_index = -1;
    }
    figures.sent = publisher.frames();
    return figures;
  }

 private:
  void present(const zmq::message_t& payload) {
    // The pixel buffer is written again only once the GPU has read the previous frame from it.
    if (m_upload_done != nullptr) {
      glClientWaitSync(m_upload_done, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
      glDeleteSync(m_upload_done);
    }
    std::memcpy(m_mapped, payload.data(), m_bytes);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixels);
    glTextureSubImage2D(m_texture, 0, 0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), m_format.format,
                        m_format.type, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_upload_done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Texture row 0 is the picture's top row; the window's framebuffer counts rows from the bottom.
    glBlitNamedFramebuffer(m_framebuffer, 0, 0, 0, static_cast<GLint>(m_width), static_cast<GLint>(m_height), 0,
                           window_height, window_width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glfwSwapBuffers(m_window);
  }

  uint32_t m_width, m_height;
  stream_format m_format;
  size_t m_bytes;
  GLFWwindow* m_window = nullptr;
  GLuint m_texture = 0, m_framebuffer = 0, m_pixels = 0;
  uint8_t* m_mapped = nullptr;
  GLsync m_upload_done = nullptr;
};

void report(benchmark::State& state, const road_figures& f, double seconds) {
  state.SetIterationTime(seconds);
  state.counters["shown_fps"] = static_cast<double>(f.shown) / seconds;
  state.counters["latency_median_ms"] = f.percentile(0.5);
  state.counters["latency_p99_ms"] = f.percentile(0.99);
  state.counters["dropped_link"] = static_cast<double>(f.sent - std::min(f.sent, f.received));
  state.counters["dropped_replaced"] = static_cast<double>(f.replaced);
}

// Arguments: width, height, wire format (3 packed 10-bit, 1 8-bit RGB at 4 bytes).
void bare(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  const double seconds = stream_seconds();
  for (auto _ : state) {
    bare_road road(width, height, format_of(state.range(2)));
    if (!road.open()) {
      state.SkipWithError("no GL 4.5 window: run under scripts/with_xvfb.sh");
      return;
    }
    report(state, road.run(seconds), seconds);
  }
}

void road_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height", "format"});
  for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (const int format : {3, 1}) b->Args({size.first, size.second, format});
  }
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(bare)->Apply(road_sizes);

}  // namespace

int main(int argc, char** argv) {
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "bench_display_road: no X display (run under scripts/with_xvfb.sh)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  glfwTerminate();
  return 0;
}
