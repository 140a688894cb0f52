// The display road end to end under Xvfb: a publisher sends time-stamped frames at 60 fps for a while
// (10 s unless KAVO_BENCH_SECONDS says otherwise) and the road receives, uploads and presents them in a
// window. Reported per run: frames per second shown, the latency from the send to the first present
// that shows the frame (median, p99), for the whole road also to handle_image, the dequeue, the
// upload's completion and the passes' end (medians), and the frames lost on the way by cause.
//
// The whole road is KavoDisplay's application object (in a child process: this program run again
// with --whole-road). The reference, in the same run and in turn with it on the same frames, is the
// bare road: a plain ZeroMQ subscriber, glTextureSubImage2D from a pixel buffer, a blit to the window
// and a swap, all on one thread. The ratios of the two close the output.
//
// Run it as it is and on two cores: taskset -c 0,1 env LP_NUM_THREADS=2 bench_display_road
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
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

#include <map>

#include "bench/display_road/road_common.h"
#include "bench/display_road/whole_road.h"
#include "network/zmq/zmq_endpoints.h"

namespace {

using namespace bench_road;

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

std::string g_self;  // this program, for the whole road's child
// Per case ("1920x1080/3"): the two roads' shown fps and median latency, for the ratios.
std::map<std::string, std::map<std::string, double>> g_results;

std::string case_name(uint32_t width, uint32_t height, int64_t format) {
  return std::to_string(width) + "x" + std::to_string(height) + "/" + std::to_string(format);
}

// Arguments: width, height, wire format (3 packed 10-bit, 1 8-bit RGB at 4 bytes).
void bare(benchmark::State& state, uint32_t width, uint32_t height, int64_t format) {
  const double seconds = stream_seconds();
  for (auto _ : state) {
    bare_road road(width, height, format_of(format));
    if (!road.open()) {
      state.SkipWithError("no GL 4.5 window: run under scripts/with_xvfb.sh");
      return;
    }
    const road_figures figures = road.run(seconds);
    report(state, figures, seconds);
    auto& result = g_results[case_name(width, height, format)];
    result["bare_fps"] = static_cast<double>(figures.shown) / seconds;
    result["bare_latency"] = figures.percentile(0.5);
  }
}

void whole(benchmark::State& state, uint32_t width, uint32_t height, int64_t format) {
  const double seconds = stream_seconds();
  for (auto _ : state) {
    const auto figures = measure_whole_road(g_self, width, height, format, seconds);
    if (figures.empty() || figures.at("started") == 0.0) {
      state.SkipWithError("the whole road did not run (no display, or the app did not connect)");
      return;
    }
    state.SetIterationTime(seconds);
    for (const auto& [key, value] : figures)
      if (key != "started") state.counters[key] = value;
    auto& result = g_results[case_name(width, height, format)];
    result["whole_fps"] = figures.at("shown_fps");
    result["whole_latency"] = figures.at("latency_median_ms");
  }
}

void print_ratios() {
  std::printf("\nwhole road / bare road (same frames, same run):\n");
  for (const auto& [name, r] : g_results) {
    if (!r.count("bare_fps") || !r.count("whole_fps")) continue;
    std::printf("  %-14s shown fps %6.2f / %6.2f = %.2f   median latency %7.1f / %7.1f ms = %.2f\n", name.c_str(),
                r.at("whole_fps"), r.at("bare_fps"), r.at("bare_fps") > 0 ? r.at("whole_fps") / r.at("bare_fps") : 0.0,
                r.at("whole_latency"), r.at("bare_latency"),
                r.at("bare_latency") > 0 ? r.at("whole_latency") / r.at("bare_latency") : 0.0);
  }
}

// Each case runs both roads in turn: bare, whole.
void register_cases() {
  for (const auto& [width, height] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
    for (const int64_t format : {int64_t{3}, int64_t{1}}) {
      const std::string args = "/" + case_name(width, height, format);
      for (const bool whole_road : {false, true}) {
        auto* b = whole_road ? benchmark::RegisterBenchmark(("whole" + args).c_str(), whole, width, height, format)
                             : benchmark::RegisterBenchmark(("bare" + args).c_str(), bare, width, height, format);
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--whole-road") {
    return run_whole_road(static_cast<uint32_t>(std::atoi(argv[2])), static_cast<uint32_t>(std::atoi(argv[3])),
                          std::atoll(argv[4]), std::atof(argv[5]));
  }
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  g_self = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv[0]);
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "bench_display_road: no X display (run under scripts/with_xvfb.sh)\n");
    return 1;
  }
  register_cases();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  glfwTerminate();
  print_ratios();
  return 0;
}
