// The NDI feed's cost on the display road at 1920 x 1080, on the frame harness with the NDI recorder
// counting the sends. Each frame a 10-bit picture goes through the texture uploader and the main view's
// display processing runs on it (the image pass and, with a display profile, the display pass): first
// with NDI off, then with the feed for each signal_fmt (BGRA, UYVY, P216), which converts the picture,
// reads it back and hands it to the sender. The reference, in the same run and in turn with them, is
// bare GL on one thread: one conversion pass of a 1080p float picture into an RGBA8 target and its
// read-back through a pixel buffer, waited for and copied out.
//
// Each round plays a block of frames of every row in turn; a row's figure is the median over the
// rounds. Reported per row: wall ms per frame (from the first upload until the last send), frames per
// second, the main thread's ms per frame inside the harness's frames and its longest frame, and the
// frames sent (a frame whose read-back the feed skipped while the sender was backed up is counted, not
// waited for). The feed's cost is a feed row's wall ms less the row without it, set against the
// reference. Targets: the cost within 1.25x of the reference, and no main-thread wait on a read-back
// (a feed row's main-thread time close to the row without the feed, its longest frame too).
//
// KAVO_BENCH_ROUNDS (9) and KAVO_BENCH_FRAMES (30, per block) set the length.
// Run it as it is and on two cores: taskset -c 0,1 env LP_NUM_THREADS=2 bench_ndi_feed
#include <epoxy/gl.h>
#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/display/frame_upload_desc.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "bench/bench_pictures.h"
#include "color/icc/builtin_profile_bytes.h"
#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_recorder.h"
#include "system/harness/frame_harness.h"
#include "system/resources/resource_system.h"
#include "system/system_init.h"
#include "system/transfers/texture_uploader.h"
#include "tests/support/ui_viewport.h"

namespace {
using namespace kavo::system;
using clock_type = std::chrono::steady_clock;
namespace recorder = kavo::platform::ndi::recorder;

constexpr int width = 1920;
constexpr int height = 1080;

int env_count(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Plays frames until `condition` holds; false after ten seconds (a hang, reported).
template <class Condition>
bool frames_until(frame_harness& harness, Condition condition) {
  const auto deadline = clock_type::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (clock_type::now() > deadline || !run_harness_frame(harness)) return false;
  }
  return true;
}

// The textures the uploader delivers, on its thread, taken on the main thread in order.
struct delivered_textures {
  std::mutex mutex;
  std::deque<texture> ready;

  void add(texture t) {
    std::lock_guard lock(mutex);
    ready.push_back(t);
  }
  texture take() {
    std::lock_guard lock(mutex);
    if (ready.empty()) return {};
    const texture t = ready.front();
    ready.pop_front();
    return t;
  }
};

struct block_figures {
  double wall_ms = 0.0;       // per frame
  double main_ms = 0.0;       // per frame, inside the frames that processed a picture
  double longest_main_ms = 0.0;
  uint64_t sent = 0;
  bool complete = false;
};

// The display road of KavoDisplay's main view, without its window: the view is built without init,
// with the processing's programs, a display profile and NDI brought up as init brings them up.
class display_road {
 public:
  explicit display_road(frame_harness& harness) : m_harness(harness) {
    m_header.width = width;
    m_header.height = height;
    m_header.pixel_format = m_header.signal_format = kavo::network::pixel_format::BGRA_2_10_10_10;
    // A rate far above the road's own, so the sender's clock never holds the feed back.
    m_header.fps = kavo::network::fps::fps_override;
    m_header.fps_value = 1000.0;
    m_words.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < m_words.size(); ++i) {
      const uint32_t x = static_cast<uint32_t>(i % width), y = static_cast<uint32_t>(i / width);
      m_words[i] = 3u << 30 | (x * 1023 / (width - 1)) << 20 | (y * 1023 / (height - 1)) << 10 | ((x + y) & 0x3FF);
    }
  }

  bool start() {
    if (!m_view.processing.frame_display.init()) return false;
    m_view.connection.connected = true;
    m_view.settings.apply_ndi_settings = true;
    m_view.settings.ndi_scaling = 1.0f;
    m_view.settings.use_icc = true;
    m_view.update_icc(
        kavo::fbvector<uint8_t>(kavo::color::P3D65_icc, kavo::color::P3D65_icc + kavo::color::P3D65_icc_len));
    m_view.update_icc();
    m_view.ndi.initialized = NDIlib_initialize();
    return m_view.icc.icc_lut && m_view.ndi.initialized && m_view.ndi.output.start();
  }

  void stop() {
    m_view.shutdown();
    run_harness_frames(m_harness, 4);
  }

  // `signal_fmt` -1 runs the road with NDI off.
  block_figures run_block(int signal_fmt, int frames) {
    m_view.ndi.ndi_ready.store(signal_fmt >= 0);
    m_view.settings.signal_fmt = std::max(signal_fmt, 0);
    block_figures figures;
    const uint64_t sent_before = recorder::counts().video_sends;
    std::vector<double> main_ms;
    const auto start = clock_type::now();
    if (!push_upload()) return figures;
    for (int i = 0; i < frames; ++i) {
      // One upload ahead, as the road overlaps the next frame's upload with this frame's passes.
      if (i + 1 < frames && !push_upload()) return figures;
      texture next{};
      if (!frames_until(m_harness, [&] { return (next = m_delivered.take()); })) return figures;
      m_harness.desc.draw = [&, next](uint64_t) {
        m_view.frame_uploaded(next, m_header, false);
        m_view.run_display_processing();
      };
      const auto frame_start = clock_type::now();
      run_harness_frame(m_harness);
      main_ms.push_back(ms_since(frame_start));
      m_harness.desc.draw = {};
    }
    // Every frame sent, or the feed gone quiet: a frame whose read-back the feed skipped while the
    // sender was backed up is never sent, by design, and is counted apart rather than waited for. The
    // wall time ends at the last send seen (or at the last frame's processing with NDI off).
    const uint64_t expected = signal_fmt >= 0 ? static_cast<uint64_t>(frames) : 0;
    uint64_t sent = 0;
    auto last_change = clock_type::now();
    figures.complete = frames_until(m_harness, [&] {
      const uint64_t now_sent = recorder::counts().video_sends - sent_before;
      if (now_sent != sent) {
        sent = now_sent;
        last_change = clock_type::now();
      }
      return sent >= expected || (m_view.ndi.output.video_queue_length() == 0 &&
                                  clock_type::now() - last_change > std::chrono::milliseconds(200));
    });
    glFinish();
    const auto end = expected == 0 || sent == 0 ? clock_type::now() : last_change;
    figures.wall_ms = std::chrono::duration<double, std::milli>(end - start).count() / frames;
    figures.sent = sent;
    double total = 0.0;
    for (double ms : main_ms) total += ms;
    figures.main_ms = total / frames;
    figures.longest_main_ms = *std::max_element(main_ms.begin(), main_ms.end());
    return figures;
  }

 private:
  bool push_upload() {
    const kd::frame_upload_layout layout = kd::describe_frame_upload(
        m_header, {m_words.data(), m_words.size() * sizeof(uint32_t)}, 0);
    texture_transfers::texture_upload_desc request;
    request.desc = layout.desc;
    request.conversion = layout.conversion;
    request.callback = [this](texture_transfers::texture_upload_result result) { m_delivered.add(result.texture); };
    return layout.shown && texture_transfers::upload(std::move(request));
  }

  frame_harness& m_harness;
  kd::MainView m_view;
  kavo::network::image_header m_header;
  std::vector<uint32_t> m_words;
  delivered_textures m_delivered;
};

constexpr const char* convert_vertex = R"glsl(#version 450 core
void main() {
  const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
)glsl";
constexpr const char* convert_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 colour;
void main() { colour = clamp(texelFetch(image, ivec2(gl_FragCoord.xy), 0).bgra, 0.0, 1.0); }
)glsl";

// The reference: bare GL objects of its own on the harness's context, restored to none after each frame.
class bare_conversion {
 public:
  bool start() {
    const std::vector<float> pixels = kavo::bench::smooth_picture_rgba(width, height);
    glCreateTextures(GL_TEXTURE_2D, 1, &m_source);
    glTextureStorage2D(m_source, 1, GL_RGBA32F, width, height);
    glTextureSubImage2D(m_source, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    glCreateTextures(GL_TEXTURE_2D, 1, &m_target);
    glTextureStorage2D(m_target, 1, GL_RGBA8, width, height);
    glCreateFramebuffers(1, &m_framebuffer);
    glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_target, 0);
    glCreateVertexArrays(1, &m_vertex_array);
    glCreateBuffers(1, &m_pixels);
    glNamedBufferStorage(m_pixels, bytes, nullptr, GL_MAP_READ_BIT);
    m_program = link_program();
    m_out.resize(bytes);
    return m_program != 0 &&
           glCheckNamedFramebufferStatus(m_framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  ~bare_conversion() {
    glDeleteProgram(m_program);
    glDeleteBuffers(1, &m_pixels);
    glDeleteVertexArrays(1, &m_vertex_array);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_target);
    glDeleteTextures(1, &m_source);
  }

  // Milliseconds per frame over `frames` frames.
  double run_block(int frames) {
    const auto start = clock_type::now();
    for (int i = 0; i < frames; ++i) frame();
    return ms_since(start) / frames;
  }

 private:
  static constexpr GLsizeiptr bytes = GLsizeiptr{width} * height * 4;

  void frame() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(m_program);
    glBindVertexArray(m_vertex_array);
    glBindTextureUnit(0, m_source);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, m_pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
    glDeleteSync(fence);
    const void* mapped = glMapNamedBufferRange(m_pixels, 0, bytes, GL_MAP_READ_BIT);
    if (mapped != nullptr) std::memcpy(m_out.data(), mapped, m_out.size());
    glUnmapNamedBuffer(m_pixels);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindTextureUnit(0, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  static GLuint link_program() {
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER), fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vertex, 1, &convert_vertex, nullptr);
    glShaderSource(fragment, 1, &convert_fragment, nullptr);
    glCompileShader(vertex);
    glCompileShader(fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    glDeleteProgram(program);
    return 0;
  }

  GLuint m_source = 0, m_target = 0, m_framebuffer = 0, m_vertex_array = 0, m_pixels = 0, m_program = 0;
  std::vector<uint8_t> m_out;
};

struct row_figures {
  const char* name;
  int signal_fmt;  // -1: NDI off
  std::vector<block_figures> blocks;
  bool complete = true;

  double wall() const { return median_of(&block_figures::wall_ms); }
  double main() const { return median_of(&block_figures::main_ms); }
  double longest() const { return median_of(&block_figures::longest_main_ms); }
  double median_of(double block_figures::*figure) const {
    std::vector<double> values;
    for (const block_figures& b : blocks) values.push_back(b.*figure);
    return median(values);
  }
};

// The settings file the view's shutdown saves into stays in a folder of the run's own.
struct scratch_home {
  std::string folder;
  scratch_home() {
    char name[] = "/tmp/bench_ndi_feed_XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    folder = name;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~scratch_home() {
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
  }
};

}  // namespace

int main() {
  const int rounds = env_count("KAVO_BENCH_ROUNDS", 9);
  const int frames = env_count("KAVO_BENCH_FRAMES", 30);
  scratch_home home;
  setenv("KAVO_NDI_BACKEND", "recorder", 1);
  frame_harness harness;
  frame_harness_desc desc;
  desc.system_services = true;
  desc.draw = [](uint64_t frame) {
    if (frame == 1) init_deferred();
  };
  if (!start_frame_harness(harness, desc)) {
    std::fprintf(stderr, "no GL 4.5 context: nothing measured\n");
    return 1;
  }
  system_desc system;
  system.device = harness.provider.get();
  system.command_queue = harness.main_queue;
  system.app_thread = pthread_self();
  init(system);
  run_harness_frame(harness);
  int code = 0;
  {
    kavo::test::ui_viewport viewport(width, height);
    display_road road(harness);
    bare_conversion reference;
    if (!road.start() || !reference.start()) {
      std::fprintf(stderr, "the road or the reference did not start: nothing measured\n");
      code = 1;
    } else {
      row_figures rows[] = {{"NDI off", -1, {}}, {"feed BGRA", 0, {}}, {"feed UYVY", 1, {}}, {"feed P216", 2, {}}};
      std::vector<double> reference_ms;
      // A warm-up round: programs, pooled textures and pool buffers are made once.
      for (const row_figures& row : rows) road.run_block(row.signal_fmt, 6);
      reference.run_block(6);
      for (int round = 0; round < rounds; ++round) {
        for (row_figures& row : rows) {
          row.blocks.push_back(road.run_block(row.signal_fmt, frames));
          row.complete = row.complete && row.blocks.back().complete;
        }
        reference_ms.push_back(reference.run_block(frames));
      }
      const double reference_median = median(reference_ms);
      const double off_wall = rows[0].wall();
      // Paired within each round, so a drift of the machine's speed between rounds cancels out.
      auto round_ratios = [&](const row_figures& row) {
        std::vector<double> ratios;
        for (size_t r = 0; r < reference_ms.size() && r < row.blocks.size(); ++r) {
          if (reference_ms[r] > 0.0) ratios.push_back((row.blocks[r].wall_ms - rows[0].blocks[r].wall_ms) / reference_ms[r]);
        }
        return median(ratios);
      };
      std::printf("\n1920x1080, %d rounds of %d frames a row; medians over the rounds\n", rounds, frames);
      std::printf("%-10s %10s %8s %12s %14s %6s %10s %8s\n", "row", "wall ms", "fps", "main ms", "longest main",
                  "sent", "feed ms", "ratio");
      for (const row_figures& row : rows) {
        const double cost = row.signal_fmt >= 0 ? row.wall() - off_wall : 0.0;
        const uint64_t sent = row.blocks.empty() ? 0 : row.blocks.back().sent;
        std::printf("%-10s %10.2f %8.1f %12.2f %14.2f %6llu", row.name, row.wall(), 1000.0 / row.wall(), row.main(),
                    row.longest(), static_cast<unsigned long long>(sent));
        if (row.signal_fmt >= 0) {
          uint64_t skipped = 0;
          for (const block_figures& block : row.blocks) skipped += static_cast<uint64_t>(frames) - block.sent;
          std::printf(" %10.2f %8.2f", cost, round_ratios(row));
          if (skipped > 0) std::printf("  (%llu of %d frames skipped by a backed-up sender)",
                                       static_cast<unsigned long long>(skipped), frames * rounds);
        }
        std::printf("%s\n", row.complete ? "" : "  (the feed did not settle within 10 s)");
      }
      std::printf("reference: bare GL, a 1080p float picture converted into RGBA8 and read back through a pixel "
                  "buffer: %.2f ms a frame\n",
                  reference_median);
      std::printf("ratio: the feed's cost (its wall ms less NDI off) over the reference, the median of each round's "
                  "ratio; target 1.25 or less\n");
    }
    road.stop();
  }
  release();
  stop_frame_harness(harness);
  return code;
}
