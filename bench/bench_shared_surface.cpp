// Shared-memory surface textures at 1080p RGBA8, headless, each measured next to bare GL moving the
// same bytes in the same run, interleaved round by round (ours, bare, ours, bare, ...):
//  - refresh (a writer bumped the surface; the texture takes the new image) against one
//    glTextureSubImage2D from the surface's pixels;
//  - publish against a pack-buffer read of the same image with its fence waited for and the bytes
//    copied into the surface, as a publish that waits would do. Both run one per frame of the frame
//    harness: the figure is the frame's time on the main thread, and for publish also the publish call
//    alone (ours never waits; the image lands when the frame completed).
// Each round prints both and their ratio (ours / bare: below 1 is faster); the last line per figure is
// the median ratio.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "system/backends/gl_pixel_formats.h"
#include "system/surfaces/shared_surface.h"
#include "system/harness/frame_harness.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"

namespace {
using namespace kavo::system;
using clock_type = std::chrono::steady_clock;

constexpr int32_t width = 1920;
constexpr int32_t height = 1080;
constexpr int rounds = 7;
constexpr int operations_per_round = 60;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct gpu_services {
  frame_harness harness;
  std::unique_ptr<resource_system> resources;
  std::unique_ptr<texture_pool> pool;
  std::function<void()> draw;  // this frame's work

  bool start() {
    frame_harness_desc desc;
    desc.draw = [this](uint64_t) {
      if (draw) draw();
    };
    if (!start_frame_harness(harness, std::move(desc))) return false;
    resources = std::make_unique<resource_system>();
    resource_system::ptr = resources.get();
    pool = std::make_unique<texture_pool>();
    texture_pool::ptr = pool.get();
    return true;
  }
  ~gpu_services() {
    if (resources == nullptr) return;
    draw = nullptr;
    run_harness_frames(harness, 4);
    pool->release();
    texture_pool::ptr = nullptr;
    resources->release_all_textures();
    resource_system::ptr = nullptr;
    resources.reset();
    stop_frame_harness(harness);
  }
};

struct comparison {
  const char* name;
  std::vector<double> ours;  // seconds per operation, per round
  std::vector<double> bare;

  void print_round(int round) const {
    std::printf("%-28s round %d: ours %7.3f ms  bare %7.3f ms  ratio %.2f\n", name, round + 1, ours.back() * 1e3,
                bare.back() * 1e3, bare.back() > 0.0 ? ours.back() / bare.back() : 0.0);
  }
  void print_median() const {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(bare[i] > 0.0 ? ours[i] / bare[i] : 0.0);
    std::printf("%-28s median: ours %7.3f ms  bare %7.3f ms  ratio %.2f\n", name, median(ours) * 1e3,
                median(bare) * 1e3, median(ratios));
  }
};

}  // namespace

int main() {
  gpu_services gpu;
  if (!gpu.start()) {
    std::fprintf(stderr, "bench_shared_surface: no GL 4.5 context\n");
    return 1;
  }
  const gl_pixel_format* format = gl_pixel_format_for(texture::RGBA8);
  texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.create_iosurface = true;
  const texture ours = gpu.resources->new_texture(desc);
  texture_desc made;
  if (!gpu.resources->get_texture_desc(ours, made) || made.iosurface == nullptr) {
    std::fprintf(stderr, "bench_shared_surface: no surface texture\n");
    return 1;
  }
  shared_surface* surface = made.iosurface;
  std::vector<uint8_t> image(surface->pixel_bytes, 0x5A);

  GLuint bare_texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &bare_texture);
  glTextureStorage2D(bare_texture, 1, format->internal_format, width, height);
  GLuint pack = 0;
  glCreateBuffers(1, &pack);
  const GLbitfield bits = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glNamedBufferStorage(pack, static_cast<GLsizeiptr>(surface->pixel_bytes), nullptr, bits);
  const void* pack_mapped = glMapNamedBufferRange(pack, 0, static_cast<GLsizeiptr>(surface->pixel_bytes), bits);

  comparison refresh{"refresh", {}, {}};
  comparison publish_frame{"publish, whole frame", {}, {}};
  comparison publish_call{"publish, the call alone", {}, {}};
  auto time_frames = [&](const std::function<void()>& work, double& call_seconds) {
    call_seconds = 0.0;
    gpu.draw = [&] {
      const auto start = clock_type::now();
      work();
      call_seconds += seconds_since(start);
    };
    const auto start = clock_type::now();
    for (int i = 0; i < operations_per_round; ++i) run_harness_frame(gpu.harness);
    const double total = seconds_since(start) / operations_per_round;
    call_seconds /= operations_per_round;
    gpu.draw = nullptr;
    return total;
  };

  for (int round = 0; round < rounds; ++round) {
    // Refresh: the writer's copy is outside the timing; only the texture's side is measured.
    double ours_seconds = 0.0;
    double bare_seconds = 0.0;
    for (int i = 0; i < operations_per_round; ++i) {
      image[0] = static_cast<uint8_t>(i);
      write_shared_surface(surface, image.data(), image.size());
      const auto start = clock_type::now();
      gpu.resources->refresh_texture_from_surface(ours);
      ours_seconds += seconds_since(start);
    }
    for (int i = 0; i < operations_per_round; ++i) {
      image[0] = static_cast<uint8_t>(i);
      write_shared_surface(surface, image.data(), image.size());
      const auto start = clock_type::now();
      glTextureSubImage2D(bare_texture, 0, 0, 0, width, height, format->format, format->type, surface->pixels);
      bare_seconds += seconds_since(start);
    }
    glFinish();
    refresh.ours.push_back(ours_seconds / operations_per_round);
    refresh.bare.push_back(bare_seconds / operations_per_round);
    refresh.print_round(round);

    double ours_call = 0.0;
    double bare_call = 0.0;
    publish_frame.ours.push_back(time_frames([&] { gpu.resources->publish_texture_to_surface(ours); }, ours_call));
    publish_frame.bare.push_back(time_frames(
        [&] {
          glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
          glGetTextureImage(bare_texture, 0, format->format, format->type,
                            static_cast<GLsizei>(surface->pixel_bytes), nullptr);
          glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
          GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
          glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
          glDeleteSync(fence);
          write_shared_surface(surface, pack_mapped, surface->pixel_bytes);
        },
        bare_call));
    publish_call.ours.push_back(ours_call);
    publish_call.bare.push_back(bare_call);
    publish_frame.print_round(round);
    publish_call.print_round(round);
  }
  refresh.print_median();
  publish_frame.print_median();
  publish_call.print_median();

  glDeleteBuffers(1, &pack);
  glDeleteTextures(1, &bare_texture);
  gpu.resources->release(ours);
  return 0;
}
