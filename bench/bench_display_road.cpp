// The display road end to end under Xvfb: a publisher in a process of its own sends time-stamped
// frames at the case's rate for a while (60 s unless KAVO_BENCH_SECONDS says otherwise), with one
// 500 ms stall of the main thread 10 s in (KAVO_BENCH_STALL_AT, KAVO_BENCH_STALL_MS; a negative time
// for none), and the road receives, uploads and presents them in a window. Reported per road: frames
// per second shown, the latency from the send to the first present that shows the frame (median and
// p99, over the run and per 10-second window), the frames lost on the way, the CPU time of each thread,
// the heap allocations per frame and the resident memory; for the whole road also the latency to
// handle_image, the dequeue, the upload's completion and the passes' end, and what holds its memory,
// from before the stream to KAVO_BENCH_AFTER_S seconds (0.7 unless set) after its last frame.
//
// The whole road is KavoDisplay's application object (in a child process: this program run again
// with --whole-road). The reference, in the same run and in turn with it on the same frames, is the
// bare road: a plain ZeroMQ subscriber, glTextureSubImage2D from a pixel buffer, a blit to the window
// and a swap, all on one thread. The comparison of the two closes each case.
//
// Run it as it is and on two cores: taskset -c 0,1 env LP_NUM_THREADS=2 bench_display_road
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "bench/display_road/allocation_count.h"
#include "bench/display_road/road_common.h"
#include "bench/display_road/road_figures.h"
#include "bench/display_road/road_memory.h"
#include "bench/display_road/thread_cpu.h"
#include "bench/display_road/timed_publisher.h"
#include "bench/display_road/whole_road.h"
#include "network/zmq/steady_time.h"
#include "network/zmq/zmq_endpoints.h"
#include "network/zmq/zmq_queue_policy.h"

namespace {

using namespace bench_road;

// What the bare road reports besides its frames.
struct bare_extras {
  // Keyed by thread name, in percent of one core: 15 s of CPU time over a 60 s stream gives 25.
  // Threads that used no CPU time get no entry.
  std::map<std::string, double> cpu_percent;
  // Both allocation figures are divided by the frames received, not by those shown.
  double allocs_per_frame = 0.0;
  double large_allocs_per_frame = 0.0;
  // In bytes, the highest of samples taken about once a second, so a shorter spike between two
  // samples does not show up here.
  uint64_t peak_rss = 0;
};

// The reference: one thread receives, uploads the newest frame through a pixel buffer, blits it to the
// window and swaps.
class bare_road {
 public:
  // The initialisers rely on the declaration order m_case, m_format, m_bytes: the size reads
  // m_format, which must be set by then. Width is widened to size_t first so that the product is
  // not computed in 32 bits.
  explicit bare_road(const road_case& c)
      : m_case(c), m_format(format_of(c.format)), m_bytes(size_t{c.width} * c.height * m_format.bytes_per_pixel) {}
  // Without a window there was never a context, so there is nothing to free. Otherwise the context
  // from open() must still be current on this thread, and the window goes last because its context
  // owns the other objects. A fence that was never made is null, which glDeleteSync ignores.
  ~bare_road() {
    if (m_window == nullptr) return;
    glDeleteSync(m_upload_done);
    glUnmapNamedBuffer(m_pixels);
    glDeleteBuffers(1, &m_pixels);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_texture);
    glfwDestroyWindow(m_window);
  }

  // Must succeed before run(). A false return means no window or no mapped pixel buffer; the
  // destructor copes with either. The context stays current on the calling thread, so run() and
  // the destructor belong on that same thread.
  bool open() {
    // Window hints are global to GLFW and outlive a window, so they are reset before this road
    // sets its own.
    glfwDefaultWindowHints();
    // The glCreate* and glNamed* calls below are direct state access, which is core from OpenGL
    // 4.5 on.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    m_window = glfwCreateWindow(window_width, window_height, "bench_display_road: bare road", nullptr, nullptr);
    if (m_window == nullptr) return false;
    glfwMakeContextCurrent(m_window);
    // Swaps do not wait for the vertical refresh, so the measured latency holds no wait for the
    // display's next refresh.
    glfwSwapInterval(0);
    const auto w = static_cast<GLsizei>(m_case.width), h = static_cast<GLsizei>(m_case.height);
    glCreateTextures(GL_TEXTURE_2D, 1, &m_texture);
    glTextureStorage2D(m_texture, 1, m_format.internal_format, w, h);
    glCreateFramebuffers(1, &m_framebuffer);
    glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_texture, 0);
    glCreateBuffers(1, &m_pixels);
    // Persistent lets the buffer stay mapped while GL reads from it, and coherent makes the CPU's
    // writes visible without an explicit flush. The storage must be created with the flags the
    // mapping asks for, hence one constant for both calls.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(m_pixels, static_cast<GLsizeiptr>(m_bytes), nullptr, flags);
    m_mapped = static_cast<uint8_t*>(glMapNamedBufferRange(m_pixels, 0, static_cast<GLsizeiptr>(m_bytes), flags));
    // m_bytes counts rows without padding. Under GL's default alignment of 4, a row of 5766 bytes
    // would be read as 5768 and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return m_mapped != nullptr;
  }

  // Runs one stream from start to end. Each pass polls, empties the socket, and presents only the
  // newest frame it found, so a slow pass skips frames instead of falling behind. A frame's
  // latency runs from the publisher's send time to the return of the swap that shows it.
  road_figures run(bare_extras& extras) {
    road_figures figures;
    const std::string stream = unique_stream("bare");
    timed_publisher publisher(stream, m_case);
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::sub);
    // The high-water mark has to be set before connect(), since ZeroMQ applies it only to
    // connections made afterwards.
    socket.set(zmq::sockopt::rcvhwm, kavo::network::queue_mode_policy.hwm);
    socket.set(zmq::sockopt::subscribe, "");
    socket.connect(kavo::network::ipc_endpoint(kavo::network::zmq_utils::id_to_ipc(stream.c_str())).c_str());
    // One entry per frame of the stream, indexed by frame number. Zero stays in place for a frame
    // that was never presented.
    figures.present_ms.assign(publisher.frames(), 0.0);
    // Both baselines are read after the window, socket and publisher exist, so their setup does
    // not count towards the stream's CPU time and allocations.
    const thread_times threads_before = read_thread_times();
    const allocation_counts allocs_before = read_allocation_counts();
    if (!publisher.start()) return figures;
    const int64_t start_ns = kavo::network::steady_now_ns();
    bool stalled = false;
    zmq::message_t newest;
    // Minus one means that no frame is waiting to be presented.
    int64_t newest_index = -1;
    int64_t last_sample_ns = 0;
    auto quiet_since = std::chrono::steady_clock::now();
    // Going on until 500 ms have passed without a message lets frames still queued when the
    // publisher finishes be received and shown. If the last message came 100 ms before the
    // publisher was done, the loop ends about 400 ms after it.
    while (!publisher.done() || std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(500)) {
      zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
      // The short timeout keeps window events, the stall and the memory samples going while no
      // frame arrives.
      zmq::poll(&item, 1, std::chrono::milliseconds(2));
      glfwPollEvents();
      const int64_t now_ns = kavo::network::steady_now_ns();
      // Fires once, and a negative start time turns it off. This thread also receives, so messages
      // wait in the socket meanwhile: at 24 frames per second, 500 ms is 12 frame periods. The
      // drain below then takes what has queued up and keeps the newest.
      if (!stalled && m_case.stall_at_s >= 0.0 && now_ns - start_ns >= static_cast<int64_t>(m_case.stall_at_s * 1e9)) {
        stalled = true;
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(m_case.stall_ms * 1000.0)));
      }
      if (now_ns - last_sample_ns > 1'000'000'000) {
        last_sample_ns = now_ns;
        extras.peak_rss = std::max(extras.peak_rss, resident_bytes());
      }
      zmq::message_t header_part;
      while (socket.recv(header_part, zmq::recv_flags::dontwait)) {
        quiet_since = std::chrono::steady_clock::now();
        zmq::message_t payload;
        // ZeroMQ delivers a multipart message whole, so once the header is here the blocking
        // receive of the next part does not wait for the network.
        const bool has_payload = header_part.more() && socket.recv(payload, zmq::recv_flags::none).has_value();
        // Further parts are read and thrown away so that the next receive starts at a header
        // again. payload.more() does not change in here; the break on the last part is what ends
        // the loop.
        while (payload.more()) {
          zmq::message_t extra;
          if (!socket.recv(extra, zmq::recv_flags::none) || !extra.more()) break;
        }
        // present() copies m_bytes from the payload without a check of its own, so a shorter one
        // must be turned away here. Messages skipped this way do not count as received.
        if (!has_payload || header_part.size() != sizeof(image_header) || payload.size() < m_bytes) continue;
        image_header header;
        // Copied out because the message's bytes need not be aligned for an image_header.
        std::memcpy(static_cast<void*>(&header), header_part.data(), sizeof(header));
        ++figures.received;
        // An older frame still held from this drain is released here. It stays counted in received
        // but never in shown.
        newest = std::move(payload);
        // In this stream the header's time field carries the frame's index, not a clock reading;
        // the send time is looked up from the publisher by that index.
        newest_index = static_cast<int64_t>(header.time);
      }
      if (newest_index < 0) continue;
      present(newest);
      const int64_t shown_ns = kavo::network::steady_now_ns();
      const auto index = static_cast<uint64_t>(newest_index);
      // The index comes off the wire, so it is checked against the vector's size. A send time of
      // zero gives no start to measure from, and the entry stays zero.
      if (index < publisher.frames() && publisher.send_ns(index) != 0)
        figures.present_ms[index] = static_cast<double>(shown_ns - publisher.send_ns(index)) / 1e6;
      ++figures.shown;
      newest_index = -1;
    }
    // Includes the quiet wait after the last frame, so a 60 s stream divides CPU time by roughly
    // 60.5 s.
    const double stream_s = static_cast<double>(kavo::network::steady_now_ns() - start_ns) / 1e9;
    for (const auto& [name, cpu_s] : cpu_by_name(threads_before, read_thread_times()))
      if (cpu_s > 0.0) extras.cpu_percent[name] = 100.0 * cpu_s / stream_s;
    const allocation_counts allocs_after = read_allocation_counts();
    // At least one, so that a run that received nothing does not divide by zero.
    const double frames = static_cast<double>(std::max<uint64_t>(1, figures.received));
    extras.allocs_per_frame = static_cast<double>(allocs_after.calls - allocs_before.calls) / frames;
    extras.large_allocs_per_frame = static_cast<double>(allocs_after.large_calls - allocs_before.large_calls) / frames;
    figures.sent = publisher.frames();
    return figures;
  }

 private:
  // Expects the context from open() to be current and a payload of at least m_bytes.
  void present(const zmq::message_t& payload) {
    // The pixel buffer is written again only once the GPU has read the previous frame from it.
    if (m_upload_done != nullptr) {
      // The flush bit makes sure the fence itself has been submitted; without it the wait could
      // last until the timeout. The timeout is in nanoseconds, here one second.
      glClientWaitSync(m_upload_done, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
      glDeleteSync(m_upload_done);
    }
    std::memcpy(m_mapped, payload.data(), m_bytes);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixels);
    // With a pixel unpack buffer bound, the last argument is an offset into that buffer, so
    // nullptr means its first byte.
    glTextureSubImage2D(m_texture, 0, 0, 0, static_cast<GLsizei>(m_case.width), static_cast<GLsizei>(m_case.height),
                        m_format.format, m_format.type, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Placed before the blit, because the upload is the last command that reads the pixel buffer;
    // the next frame need not wait for the blit or the swap.
    m_upload_done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Texture row 0 is the picture's top row; the window's framebuffer counts rows from the bottom.
    glBlitNamedFramebuffer(m_framebuffer, 0, 0, 0, static_cast<GLint>(m_case.width), static_cast<GLint>(m_case.height),
                           0, window_height, window_width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glfwSwapBuffers(m_window);
  }

  road_case m_case;
  stream_format m_format;
  size_t m_bytes;
  GLFWwindow* m_window = nullptr;
  GLuint m_texture = 0, m_framebuffer = 0, m_pixels = 0;
  // Points into m_pixels and is valid for as long as that buffer stays mapped, from open() to the
  // destructor.
  uint8_t* m_mapped = nullptr;
  // Fence of the latest upload, null until the first present. present() deletes the old one before
  // it makes the next.
  GLsync m_upload_done = nullptr;
};

std::string g_self;  // this program, for the whole road's child

// Filled piecemeal by the bare, whole and steps benchmarks of one case. Any of them may be
// filtered out or fail, which leaves its part empty or zero, and the printing has to allow for
// that.
struct case_results {
  road_case c;
  road_figures bare;
  bare_extras bare_more;
  std::map<std::string, double> whole;
  // The whole road timed step by step, without and with a display profile (the display pass).
  std::map<std::string, double> steps[2];
};
// Keyed by the case's name, so the closing report comes out in name order, not in the order the
// cases ran.
std::map<std::string, case_results> g_results;

void bare(benchmark::State& state, road_case c) {
  for (auto _ : state) {
    // A new road for each iteration, so the window, context and buffers are gone before the whole
    // road's turn.
    bare_road road(c);
    if (!road.open()) {
      state.SkipWithError("no GL 4.5 window: run under scripts/with_xvfb.sh");
      return;
    }
    case_results& result = g_results[c.name()];
    result.c = c;
    result.bare = road.run(result.bare_more);
    // The benchmark's time is the stream's nominal length; setup and the quiet wait at the end
    // stay out of it.
    state.SetIterationTime(c.seconds);
    state.counters["shown_fps"] = static_cast<double>(result.bare.shown) / c.seconds;
    state.counters["latency_median_ms"] = result.bare.percentile(0.5);
    state.counters["latency_p99_ms"] = result.bare.percentile(0.99);
    // The counts are unsigned, and the min keeps the difference from wrapping: 1440 sent and 1430
    // received gives 10, and more received than sent gives 0.
    state.counters["lost_on_the_link"] =
        static_cast<double>(result.bare.sent - std::min(result.bare.sent, result.bare.received));
  }
}

void whole(benchmark::State& state, road_case c) {
  for (auto _ : state) {
    const auto figures = measure_whole_road(g_self, c);
    // The test for empty comes first because at() throws when the key is missing.
    if (figures.empty() || figures.at("started") == 0.0) {
      state.SkipWithError("the whole road did not run (no display, or the app did not connect)");
      return;
    }
    state.SetIterationTime(c.seconds);
    for (const char* key : {"shown_fps", "latency_median_ms", "latency_p99_ms", "dropped_total"})
      if (figures.count(key)) state.counters[key] = figures.at(key);
    case_results& result = g_results[c.name()];
    result.c = c;
    result.whole = figures;
  }
}

// Two short runs of the whole road that time its steps, the second with a display profile on the screen.
void steps(benchmark::State& state, road_case c) {
  // Stored before c is changed, so the report's heading keeps the full run's length and stall. The
  // loop looks the entry up by name() after the changes, so the name must not depend on the fields
  // altered here.
  g_results[c.name()].c = c;
  c.breakdown = true;
  // Caps a 60 s case at 10 s and leaves a 4 s case at 4 s.
  c.seconds = std::min(c.seconds, 10.0);
  c.stall_at_s = -1.0;
  for (auto _ : state) {
    case_results& result = g_results[c.name()];
    for (const bool icc : {false, true}) {
      c.icc = icc;
      result.steps[icc ? 1 : 0] = measure_whole_road(g_self, c);
    }
    state.SetIterationTime(2 * c.seconds);
  }
}

// A missing figure reads as 0, so a zero in the report can also mean that the road did not give
// that figure.
double value_of(const std::map<std::string, double>& figures, const std::string& key) {
  const auto found = figures.find(key);
  return found != figures.end() ? found->second : 0.0;
}

// The steps of the whole road, when the steps case ran; they need neither road's run beside them.
void print_steps(const case_results& r) {
  const auto& plain = r.steps[0];
  const auto& icc = r.steps[1];
  if (!plain.empty() && !icc.empty()) {
    // A pass's cost is the draw with a new frame less the draw without one. With 3.0 and 1.0 ms
    // plain, the image pass is 2.0; with 4.5 and 1.0 ms under a profile, both passes take 3.5,
    // which leaves 1.5 for the display pass. This takes the image pass to cost the same in both
    // runs.
    const double image = value_of(plain, "step_draw_with_frame_ms") - value_of(plain, "step_draw_ms");
    const double both = value_of(icc, "step_draw_with_frame_ms") - value_of(icc, "step_draw_ms");
    std::printf("  whole road, a frame's steps (ms, medians of 10 s runs with the GPU finished around the draw; without "
                "/ with a display profile):\n    upload copy %.2f / %.2f (display thread), upload %.2f / %.2f (upload "
                "thread); image pass %.2f, display pass %.2f; the UI's draw lists and the picture %.2f / %.2f, UI "
                "render %.2f / %.2f, present %.2f / %.2f (main thread)\n",
                value_of(plain, "step_upload_copy_ms"), value_of(icc, "step_upload_copy_ms"),
                value_of(plain, "step_upload_ms"), value_of(icc, "step_upload_ms"), image, both - image,
                value_of(plain, "step_draw_ms"), value_of(icc, "step_draw_ms"), value_of(plain, "step_ui_render_ms"),
                value_of(icc, "step_ui_render_ms"), value_of(plain, "step_present_ms"), value_of(icc, "step_present_ms"));
  }
}

void print_case(const case_results& r) {
  const auto& w = r.whole;
  const double period_ms = 1000.0 / r.c.fps;
  const double bare_fps = static_cast<double>(r.bare.shown) / r.c.seconds;
  std::printf("\n%s: %.0f s", r.c.name().c_str(), r.c.seconds);
  if (r.c.stall_at_s >= 0.0)
    std::printf(", one %.0f ms stall of the main thread at %.0f s", r.c.stall_ms, r.c.stall_at_s);
  std::printf(" (a stream period is %.1f ms)\n", period_ms);
  std::printf("  %-6s %8s %9s %8s %6s %6s   latency median / p99 per %.0f s window (ms)\n", "road", "shown", "fps",
              "median", "p99", "lost", latency_window_s);
  // Frames in one window: 10 s at 24 frames per second is 240. A window is a run of frame indices,
  // not of arrival times.
  const auto per_window = static_cast<size_t>(latency_window_s * r.c.fps);
  std::printf("  %-6s %8llu %9.2f %8.1f %6.1f %6llu  ", "bare", static_cast<unsigned long long>(r.bare.shown), bare_fps,
              r.bare.percentile(0.5), r.bare.percentile(0.99),
              static_cast<unsigned long long>(r.bare.sent - std::min(r.bare.sent, r.bare.received)));
  for (size_t i = 0; i < r.bare.window_count(per_window); ++i)
    std::printf(" %.0f/%.0f", r.bare.window_percentile(i, per_window, 0.5),
                r.bare.window_percentile(i, per_window, 0.99));
  std::printf("\n");
  // The rest of the report compares against the whole road, so without its figures only the steps
  // can follow.
  if (w.empty()) {
    print_steps(r);
    return;
  }
  // The lost column here is sent less shown, while the bare road's is sent less received. Frames
  // the bare road received but replaced with newer ones are therefore not in its column.
  std::printf("  %-6s %8.0f %9.2f %8.1f %6.1f %6.0f  ", "whole", value_of(w, "shown"), value_of(w, "shown_fps"),
              value_of(w, "latency_median_ms"), value_of(w, "latency_p99_ms"),
              value_of(w, "sent") - value_of(w, "shown"));
  // Windows are numbered from w0 without gaps, and the first missing key ends the row.
  for (int i = 0; w.count("w" + std::to_string(i) + "_median_ms"); ++i)
    std::printf(" %.0f/%.0f", value_of(w, "w" + std::to_string(i) + "_median_ms"),
                value_of(w, "w" + std::to_string(i) + "_p99_ms"));
  std::printf("\n");
  // Positive differences mean the whole road is slower. At 25 frames per second a period is 40 ms,
  // so medians of 50 and 30 ms print as +20.0 ms and +0.50 periods.
  std::printf("  whole / bare: shown fps %.3f; median latency %+.1f ms = %+.2f periods; p99 - median %.2f periods\n",
              bare_fps > 0 ? value_of(w, "shown_fps") / bare_fps : 0.0,
              value_of(w, "latency_median_ms") - r.bare.percentile(0.5),
              (value_of(w, "latency_median_ms") - r.bare.percentile(0.5)) / period_ms,
              (value_of(w, "latency_p99_ms") - value_of(w, "latency_median_ms")) / period_ms);
  // Every value counts from the send, so the times add up along the road and a step's share is
  // roughly the difference between neighbours.
  std::printf(
      "  whole road, medians from the send (ms): received %.1f, dequeued %.1f, uploaded %.1f, on the main thread "
      "%.1f, processed %.1f, presented %.1f\n",
      value_of(w, "received_ms"), value_of(w, "dequeued_ms"), value_of(w, "uploaded_ms"), value_of(w, "main_thread_ms"),
      value_of(w, "processed_ms"), value_of(w, "latency_median_ms"));
  std::printf(
      "  whole road, frames: sent %.0f, received %.0f, dequeued %.0f, uploaded %.0f, processed %.0f, shown %.0f; "
      "dropped (counted by the road) %.0f\n",
      value_of(w, "sent"), value_of(w, "received"), value_of(w, "dequeued"), value_of(w, "uploaded"),
      value_of(w, "processed"), value_of(w, "shown"), value_of(w, "dropped_total"));
  std::printf("  whole road: UI frames per second %.1f, queue depth %.0f; not shown by cause:", value_of(w, "ui_fps"),
              value_of(w, "queue_depth"));
  // rfind with position 0 tests for a prefix, and the 5 skips "lost_". Per-window keys such as
  // w0_lost do not start with it and stay out.
  for (const auto& [key, value] : w)
    if (key.rfind("lost_", 0) == 0) std::printf(" %s %.0f", key.c_str() + 5, value);
  std::printf("\n");
  std::printf("  CPU, %% of one core over the stream, whole:");
  // Threads below 0.5 percent would print as 0, so they are left out.
  for (const auto& [key, value] : w)
    if (key.rfind("cpu_", 0) == 0 && value >= 0.5) std::printf(" %s %.0f", key.c_str() + 4, value);
  std::printf("\n  CPU, %% of one core over the stream, bare: ");
  for (const auto& [name, value] : r.bare_more.cpu_percent)
    if (value >= 0.5) std::printf(" %s %.0f", name.c_str(), value);
  std::printf(
      "\n  heap allocations per received frame: whole %.1f (%.2f of 1 MiB or more, %.0f KiB in all), bare %.1f "
      "(%.2f of 1 MiB or more)\n",
      value_of(w, "allocs_per_frame"), value_of(w, "large_allocs_per_frame"), value_of(w, "alloc_kib_per_frame"),
      r.bare_more.allocs_per_frame, r.bare_more.large_allocs_per_frame);
  std::printf("  whole road, frames the road dropped per window:");
  for (int i = 0; w.count("w" + std::to_string(i) + "_lost"); ++i)
    std::printf(" %.0f", value_of(w, "w" + std::to_string(i) + "_lost"));
  std::printf("\n");
  std::printf("  resident memory (MiB): whole peak %.0f, per window", value_of(w, "peak_rss_mib"));
  for (int i = 0; w.count("w" + std::to_string(i) + "_rss_mib"); ++i)
    std::printf(" %.0f", value_of(w, "w" + std::to_string(i) + "_rss_mib"));
  std::printf("; bare peak %.0f\n", static_cast<double>(r.bare_more.peak_rss) / 1048576.0);
  // Readings count from after_s0, so this part appears only when there was a second one.
  if (w.count("after_s1_rss_mib")) {
    std::printf("  whole road after the stream (MiB): before it %.0f, then each second", value_of(w, "rss_before_mib"));
    for (int i = 0; w.count("after_s" + std::to_string(i) + "_rss_mib"); ++i)
      std::printf(" %.0f", value_of(w, "after_s" + std::to_string(i) + "_rss_mib"));
    // A negative value means that memory had not come back by the last reading.
    const double back_at = value_of(w, "back_within_150mb_s");
    if (back_at < 0)
      std::printf("; not back within 150 MB of before by the last reading\n");
    else
      std::printf("; within 150 MB of before from %.0f s on\n", back_at);
    std::printf("  whole road at the end: receive slots in use %.0f, pool buffers %.0f MiB, textures %.0f MiB (%.0f live, "
                "%.0f MiB of them pooled), upload staging %.0f MiB\n",
                value_of(w, "end_receive_slots_in_use"), value_of(w, "end_pool_buffers_mib"),
                value_of(w, "end_textures_mib"), value_of(w, "end_textures"), value_of(w, "end_pooled_textures_mib"),
                value_of(w, "end_upload_staging_mib"));
  }
  print_steps(r);
  std::printf(
      "  whole road at its peak: receive slots in use %.0f, queued %.0f, uploads in flight %.0f, pool buffers "
      "%.0f MiB (%.0f of 1 MiB or more), textures %.0f MiB (%.0f live, %.0f MiB of them pooled), upload "
      "staging %.0f MiB\n",
      value_of(w, "peak_receive_slots_in_use"), value_of(w, "peak_queued"), value_of(w, "peak_uploads_in_flight"),
      value_of(w, "peak_pool_buffers_mib"), value_of(w, "peak_pool_large_buffers"), value_of(w, "peak_textures_mib"),
      value_of(w, "peak_textures"), value_of(w, "peak_pooled_textures_mib"), value_of(w, "peak_upload_staging_mib"));
}

// Each case runs both roads in turn: bare, whole.
void register_cases() {
  struct stream {
    uint32_t width, height;
    int64_t format;
    double fps;
  };
  for (const stream s : {stream{1920, 1080, 3, 24}, stream{1920, 1080, 3, 25}, stream{1920, 1080, 3, 60},
                         stream{1920, 1080, 1, 60}, stream{3840, 2160, 3, 25}}) {
    const road_case c = case_of(s.width, s.height, s.format, s.fps);
    // Bare is registered first, and the library runs benchmarks in the order of registration, so
    // the two roads of a case run next to each other under similar machine load.
    for (const bool whole_road : {false, true}) {
      const std::string name = (whole_road ? "whole/" : "bare/") + c.name();
      auto* b = whole_road ? benchmark::RegisterBenchmark(name.c_str(), whole, c)
                           : benchmark::RegisterBenchmark(name.c_str(), bare, c);
      // One iteration is a whole stream, so the count is fixed; otherwise the library would pick
      // its own number of repeats. Manual time makes it use what SetIterationTime was given.
      b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark(("steps/" + c.name()).c_str(), steps, c)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before GLFW and the benchmark library are set up, since the child runs only the whole
  // road. The two arguments skipped are the program's name and the flag.
  if (argc >= 2 && std::string(argv[1]) == "--whole-road") {
    road_case c;
    if (!parse_case_arguments(argc - 2, argv + 2, c)) {
      std::fprintf(stderr, "bench_display_road --whole-road: width height format fps seconds stall_at_s stall_ms\n");
      return 2;
    }
    return run_whole_road(c);
  }
  char self[4096] = {};
  // Gives the program's full path however it was started, so the child can be launched from it.
  // readlink adds no terminator, so the length it returns bounds the string; argv[0] is the
  // fallback.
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
  // Comes after the benchmarks, when every bare_road has already destroyed its window.
  glfwTerminate();
  for (const auto& [name, result] : g_results) print_case(result);
  return 0;
}
