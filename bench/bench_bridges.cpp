// The format bridges (8-bit BGRA, UYVY, P216, V210 decode, stereo join) at 1080p and 4K on this
// machine's GL, headless, on the started GPU system, each frame timed next to a copy pass of the same
// input in the same run, interleaved (bridge frame, copy frame, bridge frame, ...): one render pass
// that copies the input into a pooled texture of its size and format. Also the CPU 10-bit to P216
// routine next to a memcpy of the same bytes, interleaved the same way. Each GPU row reports the
// textures made and the programs compiled during its timed loop: in the steady state both are 0
// (outputs come from the pool, each shader is built once). Targets: each bridge within 2x of the copy
// pass, P216 within 3x (it writes twice the rows).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/bridges/cpu_color_convert.h"
#include "KavoDisplayCommon/bridges/rgb10_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_p216_bridge.h"
#include "KavoDisplayCommon/bridges/rgb_to_uyvy_bridge.h"
#include "KavoDisplayCommon/bridges/stereo_sbs_bridge.h"
#include "KavoDisplayCommon/bridges/yuv210_to_yuv_bridge.h"
#include "bench/bench_pictures.h"
#include "system/backends/gl_program_cache.h"
#include "system/harness/frame_harness.h"
#include "system/resources/resource_system.h"
#include "system/resources/statistics.h"
#include "system/system_init.h"

namespace {
using namespace kavo::system;
using clock_type = std::chrono::steady_clock;

kavo::system::frame_harness* harness = nullptr;

struct row {
  double ours_ms = 0.0;
  double reference_ms = 0.0;
  int textures_made = 0;
  int programs_compiled = 0;
  bool gpu = true;
};
std::map<std::string, row> rows;  // by "bridge size", in the order printed

constexpr const char* copy_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }
)glsl";

// The reference: the input copied into a pooled texture of its own size and format.
texture copy_pass(texture input) {
  static const glsl_program_desc desc = kd::bridge::program_desc("bench_copy_program_shader", copy_fragment, 1, 0);
  static shader program;
  texture_desc in;
  if (!kd::bridge::ensure_shader(program, "bench_copy", &desc) || !resource_system::ptr->get_texture_desc(input, in)) {
    return {};
  }
  return kd::bridge::run_pass(program, in.width, in.height, in.pixel_format, {input}, nullptr, 0, "bench copy",
                              "bench_bridges");
}

// One frame that runs `pass` and releases its output as the callers do (back into the pool three frames
// later); the GPU's work waited for. Milliseconds.
double timed_frame(const std::function<texture()>& pass) {
  harness->desc.draw = [&](uint64_t) { resource_system::ptr->enqueue_release(pass()); };
  const auto start = clock_type::now();
  run_harness_frame(*harness);
  glFinish();
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  harness->desc.draw = {};
  return ms;
}

std::vector<uint32_t> words(size_t count) {
  std::vector<uint32_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint32_t>((i * 2654435761u) & 0x3FFFFFFFu) | (3u << 30);
  return out;
}

template <class T>
texture upload(const std::vector<T>& data, int width, int height, uint32_t format) {
  texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  desc.double_buffered = false;
  desc.data = {const_cast<T*>(data.data()), data.size() * sizeof(T)};
  return resource_system::ptr->new_texture(desc);
}

// Medians: the machine is shared, and a neighbour's burst lands on single frames.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

const char* size_name(int width) { return width == 1920 ? "1080p" : "4K"; }

// Times `bridge` and the copy of `copied` frame by frame, alternating, after warm-up frames that fill
// the pool with the outputs a frame in flight still holds.
void measure(benchmark::State& state, const char* name, int width, texture copied,
             const std::function<texture()>& bridge, const std::function<void()>& release_inputs) {
  for (int i = 0; i < 4; ++i) {
    timed_frame(bridge);
    timed_frame([&] { return copy_pass(copied); });
  }
  int made = 0;
  statistics::set_callback([&](const stats_event& e) { made += e.kind == stats_event::texture_allocation ? 1 : 0; });
  const uint32_t compiled_before = gl_program_cache_statistics().library_misses;
  std::vector<double> ours, reference;
  for (auto _ : state) {
    ours.push_back(timed_frame(bridge));
    reference.push_back(timed_frame([&] { return copy_pass(copied); }));
    state.SetIterationTime(ours.back() / 1000.0);
  }
  statistics::set_callback({});
  row& r = rows[std::string(name) + " " + size_name(width)];
  r.ours_ms = median(ours);
  r.reference_ms = median(reference);
  r.textures_made = made;
  r.programs_compiled = static_cast<int>(gl_program_cache_statistics().library_misses - compiled_before);
  state.counters["copy_ms"] = r.reference_ms;
  run_harness_frames(*harness, 4);
  release_inputs();
}

void bridges(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width == 1920 ? 1080 : 2160;
  const int which = static_cast<int>(state.range(1));
  kavo::network::image_header header;
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  if (which <= 2) {
    const std::vector<float> pixels = kavo::bench::smooth_picture_rgba(width, height);
    const texture in = upload(pixels, width, height, texture::RGBA32F);
    kd::Rgb10Bridge bgra;
    kd::RgbToUYVYBridge uyvy;
    kd::RgbToP216Bridge p216;
    const char* names[3] = {"BGRA8", "UYVY", "P216"};
    const std::function<texture()> passes[3] = {[&] { return bgra.convert(in, header, 1.0f, false, false); },
                                                [&] { return uyvy.convert(in, header, 1.0f, false, false); },
                                                [&] { return p216.convert(in, header, 1.0f, false, false); }};
    measure(state, names[which], width, in, passes[which], [&] { resource_system::ptr->release(in); });
  } else if (which == 3) {
    header.pixel_format = header.signal_format = kavo::network::pixel_format::V210;
    const int row_words = (width + 47) / 48 * 32;
    const std::vector<uint32_t> data = words(static_cast<size_t>(row_words) * height);
    const texture in = upload(data, row_words, height, texture::RGB10A2);
    kd::Yuv210ToYuvBridge v210;
    measure(state, "V210 decode", width, in, [&] { return v210.convert(in, header, 1.0f, false); },
            [&] { resource_system::ptr->release(in); });
  } else {
    const std::vector<uint32_t> data = words(static_cast<size_t>(width) * height);
    const texture left = upload(data, width, height, texture::RGB10A2);
    const texture right = upload(data, width, height, texture::RGB10A2);
    kd::StereoSbsBridge stereo;
    measure(state, "stereo join", width, left, [&] { return stereo.convert(left, right); }, [&] {
      resource_system::ptr->release(left);
      resource_system::ptr->release(right);
    });
  }
}

void cpu_p216(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width == 1920 ? 1080 : 2160;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  const std::vector<uint32_t> source = words(static_cast<size_t>(width) * height);
  std::vector<uint8_t> out(bytes), copy(bytes);
  std::vector<double> ours, reference;
  for (auto _ : state) {
    auto start = clock_type::now();
    kd::rgb10_to_p216(source.data(), out.data(), static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
    ours.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    benchmark::DoNotOptimize(out.data());
    start = clock_type::now();
    std::memcpy(copy.data(), source.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
    reference.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    state.SetIterationTime(ours.back() / 1000.0);
  }
  row& r = rows[std::string("CPU P216 ") + size_name(width)];
  r.ours_ms = median(ours);
  r.reference_ms = median(reference);
  r.gpu = false;
}

}  // namespace

BENCHMARK(bridges)
    ->ArgsProduct({{1920, 3840}, {0, 1, 2, 3, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);
BENCHMARK(cpu_p216)->Arg(1920)->Arg(3840)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  frame_harness frames;
  frame_harness_desc desc;
  desc.system_services = true;
  desc.draw = [](uint64_t frame) {
    if (frame == 1) init_deferred();
  };
  if (!start_frame_harness(frames, desc)) {
    std::fprintf(stderr, "no GL 4.5 context: nothing measured\n");
    return 1;
  }
  system_desc system;
  system.device = frames.provider.get();
  system.command_queue = frames.main_queue;
  system.app_thread = pthread_self();
  init(system);
  run_harness_frame(frames);
  harness = &frames;
  benchmark::RunSpecifiedBenchmarks();
  harness = nullptr;
  release();
  stop_frame_harness(frames);

  std::printf("\n%-20s %12s %14s %8s %9s %9s\n", "median of", "ms/frame", "reference ms", "ratio", "textures", "programs");
  for (const auto& [name, r] : rows) {
    const double ratio = r.reference_ms > 0.0 ? r.ours_ms / r.reference_ms : 0.0;
    if (r.gpu) {
      std::printf("%-20s %12.2f %14.2f %8.2f %9d %9d\n", name.c_str(), r.ours_ms, r.reference_ms, ratio,
                  r.textures_made, r.programs_compiled);
    } else {
      std::printf("%-20s %12.2f %14.2f %8.2f %9s %9s\n", name.c_str(), r.ours_ms, r.reference_ms, ratio, "-", "-");
    }
  }
  std::printf("reference: the copy pass of the same input (GPU rows), memcpy of the same bytes (CPU rows)\n");
  benchmark::Shutdown();
  return 0;
}
