// Upload and readback throughput (frames/s, GB/s) at 1080p and 4K, RGB10A2 and RGBA16F, through the
// texture uploader and downloader, next to bare GL on one thread in the same run: a copy into a
// persistently mapped pixel buffer and glTextureSubImage2D from it; glGetTextureSubImage into a pack
// buffer, a fence wait and the copy out. Each transfer row reports "vs_bare", its frame rate over the
// bare one of the same size and format (the target is at least 0.8).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "system/backends/gl_pixel_formats.h"
#include "system/gpu/texture_sizes.h"
#include "system/harness/frame_harness.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/transfers/async_resources.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"

namespace {
using namespace kavo::system;
using clock_type = std::chrono::steady_clock;

// A batch rather than a single frame, so transfers that can overlap get the chance to; each timed
// iteration covers 16 frames.
constexpr int frames_per_iteration = 16;

struct gpu_services {
  frame_harness harness;
  std::unique_ptr<resource_system> resources;
  std::unique_ptr<texture_pool> pool;
  memory_pool memory;
  bool ok = false;
};

gpu_services& services() {
  // Built on first use and not deleted; main takes the parts down itself, in order, before the
  // process ends.
  static gpu_services* instance = [] {
    auto* s = new gpu_services;
    s->ok = start_frame_harness(s->harness, {});
    // Leaves `ok` false and the pointers null, so each benchmark has to check `ok` before it
    // touches anything else.
    if (!s->ok) return s;
    s->resources = std::make_unique<resource_system>();
    resource_system::ptr = s->resources.get();
    s->pool = std::make_unique<texture_pool>();
    texture_pool::ptr = s->pool.get();
    s->memory.init();
    memory_pool::ptr = &s->memory;
    init_async_resources(system_desc{});
    return s;
  }();
  return *instance;
}

// Reads the row's arguments in the order sizes_and_formats gives them: width, height, format.
texture_desc frame_desc(benchmark::State& state) {
  texture_desc desc;
  desc.width = static_cast<int32_t>(state.range(0));
  desc.height = static_cast<int32_t>(state.range(1));
  desc.pixel_format = static_cast<uint32_t>(state.range(2));
  return desc;
}

uint64_t frame_bytes(const texture_desc& desc) { return texture_descriptor_bytes(desc); }

// Frames per second of the bare runs, by (width, format), for the transfer rows' ratio.
std::map<std::pair<int64_t, int64_t>, double>& bare_rates(const char* kind) {
  static std::map<std::pair<int64_t, int64_t>, double> upload, readback;
  // Only the first letter counts: "upload" picks the upload map, and any other word the readback
  // map.
  return kind[0] == 'u' ? upload : readback;
}

void report(benchmark::State& state, uint64_t frames, double seconds, const texture_desc& desc, const char* kind,
            bool bare) {
  // Uses the seconds the benchmark summed itself, so set-up and warm-up stay out: 160 frames in
  // 0.5 s give 320 frames/s.
  const double rate = seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
  state.counters["frames/s"] = rate;
  state.counters["GB/s"] = rate * static_cast<double>(frame_bytes(desc)) * 1e-9;
  // The height is not part of the key: the widths 1920 and 3840 already tell the two sizes apart.
  // Two sizes of the same width would share an entry.
  const auto key = std::make_pair(state.range(0), state.range(2));
  // A bare row stores its rate, and a rerun of the row overwrites it. A transfer row only looks it
  // up: 240 frames/s against a stored 300 reports 0.8. If the bare row did not run, for example
  // because a filter left it out, there is no "vs_bare" counter at all.
  if (bare) {
    bare_rates(kind)[key] = rate;
  } else if (auto found = bare_rates(kind).find(key); found != bare_rates(kind).end() && found->second > 0.0) {
    state.counters["vs_bare"] = rate / found->second;
  }
}

void BM_bare_upload(benchmark::State& state) {
  gpu_services& s = services();
  if (!s.ok) return state.SkipWithError("no GL");
  const texture_desc desc = frame_desc(state);
  const uint64_t bytes = frame_bytes(desc);
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  std::vector<uint8_t> pixels(bytes, 0x5A);
  GLuint texture = 0;
  GLuint buffer = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, format->internal_format, desc.width, desc.height);
  glCreateBuffers(1, &buffer);
  // Persistent lets the buffer stay mapped while GL reads from it, and coherent makes the CPU's
  // writes visible without explicit flushes. The storage and the mapping both need these bits.
  const GLbitfield bits = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(bytes), nullptr, bits);
  void* mapped = glMapNamedBufferRange(buffer, 0, static_cast<GLsizeiptr>(bytes), bits);
  uint64_t frames = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    for (int i = 0; i < frames_per_iteration; ++i) {
      std::memcpy(mapped, pixels.data(), bytes);
      // While a buffer is bound here, the null pointer in the next call means offset 0 in that
      // buffer. It is unbound right after, or later uploads from client memory would have their
      // pointers taken as offsets.
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
      glTextureSubImage2D(texture, 0, 0, 0, desc.width, desc.height, format->format, format->type, nullptr);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      // The next copy reuses the buffer: wait as the uploader waits before its callback.
      GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      // The flush bit submits the fence itself, which might otherwise never reach the GPU; the
      // timeout is in nanoseconds, so 10 s.
      glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
      glDeleteSync(fence);
    }
    seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    frames += frames_per_iteration;
  }
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
  report(state, frames, seconds, desc, "upload", true);
}

// Requests go in without waiting for earlier ones to finish, so up to a whole batch can be in
// progress, while the bare row waits for each frame in turn.
void BM_uploader(benchmark::State& state) {
  gpu_services& s = services();
  if (!s.ok) return state.SkipWithError("no GL");
  texture_desc desc = frame_desc(state);
  std::vector<uint8_t> pixels(frame_bytes(desc), 0x5A);
  // The request refers to `pixels` by pointer and size, so the vector has to outlive the uploads;
  // upload_frames sees to that by returning only after all its callbacks have counted.
  desc.data = {pixels.data(), pixels.size()};
  std::atomic<uint64_t> delivered{0};
  auto upload_frames = [&] {
    // Each call drains its own batch, so the count stands at the total of earlier batches: the
    // warm-up waits for 16, the first timed batch for 32.
    const uint64_t target = delivered.load() + frames_per_iteration;
    // A refused request is offered again until it is taken. Giving up on one would leave the count
    // below the target and the final wait without an end.
    for (int i = 0; i < frames_per_iteration; ++i) {
      texture_transfers::texture_upload_desc request;
      request.desc = desc;
      request.callback = [&delivered](texture_transfers::texture_upload_result result) {
        // Released before the count goes up, so when a batch ends its textures have all been
        // handed back and none pile up across iterations.
        resource_system::ptr->release(result.texture);
        delivered.fetch_add(1, std::memory_order_release);
      };
      while (!texture_transfers::upload(request)) std::this_thread::yield();
    }
    while (delivered.load(std::memory_order_acquire) < target) std::this_thread::yield();
  };
  // Untimed: the first frames of a new size grow every slot's pixel buffer, once.
  upload_frames();
  uint64_t frames = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    upload_frames();
    seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    frames += frames_per_iteration;
  }
  report(state, frames, seconds, desc, "upload", false);
}

void BM_bare_readback(benchmark::State& state) {
  gpu_services& s = services();
  if (!s.ok) return state.SkipWithError("no GL");
  const texture_desc desc = frame_desc(state);
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  const uint64_t row_bytes = uint64_t(desc.width) * uint64_t(texture_pixelformat_bytesize(desc.pixel_format));
  // Rounds the row up to a multiple of 64 bytes. 1920 pixels of 4 bytes are 7680, already 120 *
  // 64, and stay as they are; 1900 pixels would be 7600 and become 7616.
  const uint64_t aligned = (row_bytes + 63) / 64 * 64;
  const uint64_t bytes = aligned * uint64_t(desc.height);
  std::vector<uint8_t> pixels(row_bytes * uint64_t(desc.height), 0x3C);
  std::vector<uint8_t> out(pixels.size());
  GLuint texture = 0;
  GLuint buffer = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, format->internal_format, desc.width, desc.height);
  glTextureSubImage2D(texture, 0, 0, 0, desc.width, desc.height, format->format, format->type, pixels.data());
  glCreateBuffers(1, &buffer);
  const GLbitfield bits = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(bytes), nullptr, bits);
  const auto* mapped = static_cast<const uint8_t*>(glMapNamedBufferRange(buffer, 0, static_cast<GLsizeiptr>(bytes), bits));
  // GL wants the row length in pixels, not bytes: 7680 / 4 = 1920. The division is exact for pixel
  // sizes that divide 64, such as 4 and 8.
  const GLint row_length = static_cast<GLint>(aligned / uint64_t(texture_pixelformat_bytesize(desc.pixel_format)));
  uint64_t frames = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    for (int i = 0; i < frames_per_iteration; ++i) {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
      glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
      // With the pack buffer bound, null again means offset 0. The call only queues the copy; the
      // bytes may be read from the mapping once the fence below has signalled.
      glGetTextureSubImage(texture, 0, 0, 0, 0, desc.width, desc.height, 1, format->format, format->type,
                           static_cast<GLsizei>(bytes), nullptr);
      // Pack state belongs to the context, so a length left set would change the layout of later
      // readbacks.
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
      glDeleteSync(fence);
      // Row by row, because the source steps by the aligned size and the destination by the tight
      // one; this drops any padding.
      for (int32_t row = 0; row < desc.height; ++row) {
        std::memcpy(out.data() + uint64_t(row) * row_bytes, mapped + uint64_t(row) * aligned, row_bytes);
      }
      // Keeps the compiler from dropping the copies, as nothing else reads `out`.
      benchmark::DoNotOptimize(out.data());
    }
    seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    frames += frames_per_iteration;
  }
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
  report(state, frames, seconds, desc, "readback", true);
}

void BM_downloader(benchmark::State& state) {
  gpu_services& s = services();
  if (!s.ok) return state.SkipWithError("no GL");
  texture_desc desc = frame_desc(state);
  std::vector<uint8_t> pixels(frame_bytes(desc), 0x3C);
  desc.data = {pixels.data(), pixels.size()};
  // One source texture serves every download, so making it is not part of the timing.
  const texture source = resource_system::ptr->new_texture(desc);
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint64_t> failed{0};
  auto download_frames = [&] {
    const uint64_t target = delivered.load() + frames_per_iteration;
    for (int i = 0; i < frames_per_iteration; ++i) {
      texture_transfers::texture_download_desc request;
      request.texture = source;
      request.callback = [&](const texture_transfers::texture_download_result& result) {
        // A failed readback still counts as delivered below, so the wait ends; the failure is
        // reported after the loop.
        if (result.data == nullptr) failed.fetch_add(1);
        // The callback has to hand the bytes back to the pool, which lets later frames reuse the
        // range.
        memory_pool::ptr->give_back({result.data, result.size});
        delivered.fetch_add(1, std::memory_order_release);
      };
      while (!texture_transfers::download(request)) std::this_thread::yield();
    }
    while (delivered.load(std::memory_order_acquire) < target) std::this_thread::yield();
  };
  // Untimed: the first frames of a new size grow the readback buffers and the memory-pool ranges, once.
  download_frames();
  uint64_t frames = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    download_frames();
    seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    frames += frames_per_iteration;
  }
  // Comes after the last batch has drained, so no download still needs the texture.
  resource_system::ptr->release(source);
  // One failure marks the whole row as an error, since its rate would count frames that carried no
  // data.
  if (failed.load() != 0) state.SkipWithError("a readback failed");
  report(state, frames, seconds, desc, "readback", false);
}

void sizes_and_formats(benchmark::internal::Benchmark* b) {
  for (auto format : {int64_t{texture::RGB10A2}, int64_t{texture::RGBA16F}}) {
    // The order matters: frame_desc and report read these arguments by position.
    b->Args({1920, 1080, format});
    b->Args({3840, 2160, format});
  }
  // Real time, because the transfers wait on the GPU and on other threads, which the benchmark
  // thread's CPU time does not show.
  b->ArgNames({"w", "h", "fmt"})->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// Bare rows first: the transfer rows compare against them.
BENCHMARK(BM_bare_upload)->Apply(sizes_and_formats);
BENCHMARK(BM_uploader)->Apply(sizes_and_formats);
BENCHMARK(BM_bare_readback)->Apply(sizes_and_formats);
BENCHMARK(BM_downloader)->Apply(sizes_and_formats);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Nothing has been started yet, as the services are made on first use, so this return has
  // nothing to release.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // If no benchmark ran, this call starts the services and the block below takes them straight
  // down again.
  gpu_services& s = services();
  if (s.ok) {
    // The reverse of the order in services(): the transfers stop while the memory pool and the
    // textures they use still exist, and the harness goes last because releasing textures needs
    // its GL context.
    release_async_resources();
    memory_pool::ptr = nullptr;
    s.memory.release();
    s.pool->release();
    texture_pool::ptr = nullptr;
    s.resources->release_all_textures();
    resource_system::ptr = nullptr;
    s.resources.reset();
    stop_frame_harness(s.harness);
  }
  return 0;
}
