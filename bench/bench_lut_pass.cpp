// The 3D-LUT pass (33^3 and 65^3, tetrahedral and trilinear) at 1080p and 4K on this machine's GL,
// headless, next to two references measured in the same run:
// - the floor: a plain copy pass of the same image into the same target, one frame of it after every
//   frame of the LUT pass (LUT, copy, LUT, copy, ...), so both see the same load on a shared machine;
//   the ratio LUT / copy is what the LUT's arithmetic and fetches cost over reading and writing the
//   picture (targets: tetrahedral within 1.5x, trilinear within 1.2x);
// - OpenColorIO's CPU processor applying the same .cube to the same image (what a user would otherwise
//   do), printed as CPU / GL.
// GPU figures are medians of whole frames: the pass encoded, committed and waited for.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "bench/bench_pictures.h"
#include "system/backends/gl_program_cache.h"
#include "system/gpu/render_system.h"
#include "system/harness/frame_harness.h"
#include "system/luts/lut_resources.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/builtin_pass_descs.h"
#include "system/passes/builtin_programs_glsl.h"
#include "system/passes/render_pass.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/shaders/shader_desc.h"
#include "system/shaders/shader_resources.h"

namespace {

using namespace kavo::system;

// Owns everything the GL passes need for the whole benchmark run. Other code reaches these objects
// through static ptr members, so start publishes each one and the destructor takes the pointers
// back.
struct gpu_services {
  frame_harness harness;
  std::unique_ptr<resource_system> resources;
  std::unique_ptr<texture_pool> pool;
  std::unique_ptr<shader_resources> shaders;
  std::unique_ptr<lut_resources> luts;
  bool started = false;

  // Each service is created and published through its static ptr before the next is made, and
  // render_system's init comes last, when all four can be found. If the harness does not start,
  // started stays false and the destructor has nothing to undo.
  bool start() {
    started = start_frame_harness(harness, {});
    if (!started) return false;
    resources = std::make_unique<resource_system>();
    resource_system::ptr = resources.get();
    pool = std::make_unique<texture_pool>();
    texture_pool::ptr = pool.get();
    shaders = std::make_unique<shader_resources>();
    shader_resources::ptr = shaders.get();
    luts = std::make_unique<lut_resources>();
    lut_resources::ptr = luts.get();
    render_system::ptr->init();
    return true;
  }
  // The harness was started first and is stopped last, so every release before it still has a
  // running harness. The static pointers are cleared here because the unique_ptr members free
  // their objects only after this body ends, and no pointer may outlive its object.
  ~gpu_services() {
    if (!started) return;
    run_harness_frames(harness, 4);
    luts->release_all_lut();
    render_system::ptr->release();
    pool->release();
    shaders->release_all_shaders();
    resources->release_all_textures();
    system_release_backend();
    lut_resources::ptr = nullptr;
    shader_resources::ptr = nullptr;
    texture_pool::ptr = nullptr;
    resource_system::ptr = nullptr;
    stop_frame_harness(harness);
  }
};

// A temporary folder for the .cube files and raw images, removed with its contents at the end.
// mkdtemp fills in the X characters in place, which is why the pattern is a writable array and not
// a literal.
struct bench_files {
  std::string folder;
  bench_files() {
    char pattern[] = "/tmp/kavo_bench_lut_XXXXXX";
    folder = mkdtemp(pattern);
  }
  ~bench_files() {
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
};

// The floor: the image read as the LUT programs read it, written with alpha 1, nothing else.
constexpr const char* copy_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(texture(image, tex_coords).rgb, 1.0); }
)glsl";

// The static desc is built on the first call and lives until the program ends, so the returned
// pointer stays valid for the shader made from it. View 0, sampler 0 and their pair all describe
// the single sampler2D at binding 0 of copy_fragment.
const glsl_program_desc* copy_program_desc() {
  static const glsl_program_desc desc = [] {
    glsl_program_desc made;
    made.label = "bench_copy_program";
    made.vertex.source = glsl::full_screen_vertex;
    made.fragment.source = copy_fragment;
    made.views[0] = {shader_view_kind::texture, shader_stage::fragment, 0};
    made.samplers[0] = {true, 0};
    made.texture_sampler_pairs[0] = {true, shader_stage::fragment, 0, 0};
    return made;
  }();
  return &desc;
}

struct figures {
  double lut_ms = 0.0;
  double copy_ms = 0.0;
};

// Set by main around the benchmark run, because benchmark functions receive only their State. gpu
// is valid just while the services live; files stays valid longer, since ocio_ms needs the folder
// after GL is gone.
gpu_services* gpu = nullptr;
bench_files* files = nullptr;
shader copy_shader;
std::map<std::string, figures> gpu_ms;  // by configuration

// Writes the LUT once per size; later calls find the file and return its path, so the GL pass and
// OpenColorIO read the very same LUT.
std::string cube_path(int n) {
  const std::string path = files->folder + "/bend_" + std::to_string(n) + ".cube";
  if (access(path.c_str(), R_OK) == 0) return path;
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fprintf(out, "LUT_3D_SIZE %d\n", n);
  // The .cube format lists red as the fastest changing index, so red has to be the innermost loop.
  for (int b = 0; b < n; ++b) {
    for (int g = 0; g < n; ++g) {
      for (int r = 0; r < n; ++r) {
        // Grid indices map onto 0 to 1 inclusive: with n = 33, index 16 gives 16 / 32 = 0.5 and
        // index 32 gives 1.
        const float x = r / float(n - 1), y = g / float(n - 1), z = b / float(n - 1);
        // Each output mixes in another channel, so three separate curves could not reproduce this
        // LUT. The weights of each line add up to 1, which keeps the results within 0 to 1.
        std::fprintf(out, "%.6f %.6f %.6f\n", 0.9f * std::pow(x, 0.7f) + 0.1f * y, 0.8f * y + 0.2f * z * z,
                     0.95f * std::sqrt(z) + 0.05f * x * y);
      }
    }
  }
  std::fclose(out);
  return path;
}

// The name is both the key in gpu_ms and the only record of the configuration: main reads size,
// interpolation and resolution back out of it. A change of wording here needs the same change
// there.
std::string config_name(int n, bool tetrahedral, int width) {
  return std::to_string(n) + "^3 " + (tetrahedral ? "tetrahedral" : "trilinear") + " " + (width == 1920 ? "1080p" : "4K");
}

// Takes a copy because it sorts. An odd count gives the middle value (index 7 of 15), an even one
// the mean of the two middle values (indices 1 and 2 of 4).
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// One frame with `draw` as its only work, waited for; its wall time in milliseconds.
double timed_frame(const std::function<void(uint64_t)>& draw) {
  gpu->harness.desc.draw = draw;
  const auto start = std::chrono::steady_clock::now();
  run_harness_frame(gpu->harness);
  // Waits until the GPU is done, so the time covers the execution of the commands and not just
  // their submission.
  glFinish();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The arguments are the LUT size, 1 for tetrahedral or 0 for trilinear, and the picture width,
// from which the height follows.
void lut_pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool tetrahedral = state.range(1) != 0;
  const int width = static_cast<int>(state.range(2));
  const int height = width == 1920 ? 1080 : 2160;
  lut_desc desc;
  desc.path = cube_path(n);
  desc.use_cache = false;
  desc.create_texture = true;
  // This flag is the only thing that tells the two interpolations apart; the pass desc further
  // down is filled the same way for both.
  desc.point_sampling = tetrahedral;
  const lut l = gpu->luts->new_lut(desc);
  // Gives the LUT up to four frames to become ready and stops early once it is; whether it did is
  // checked below, together with the textures.
  for (int i = 0; i < 4 && !gpu->luts->lut_ready(l); ++i) run_harness_frame(gpu->harness);
  const std::vector<float> pixels = kavo::bench::smooth_picture_rgba(width, height);
  texture_desc image_desc;
  image_desc.width = width;
  image_desc.height = height;
  image_desc.pixel_format = texture::RGBA32F;
  image_desc.double_buffered = false;
  image_desc.data = {const_cast<float*>(pixels.data()), pixels.size() * sizeof(float)};
  const texture image = gpu->resources->new_texture(image_desc);
  // The target keeps the image's size and float format. Both passes write into it, so their
  // difference does not come from the destination.
  texture_desc target_desc = image_desc;
  target_desc.data = {};
  target_desc.render_target = true;
  const texture target = gpu->resources->new_texture(target_desc);
  if (!gpu->luts->lut_ready(l) || !image || !target) {
    state.SkipWithError("LUT, image or target not made");
    return;
  }
  render_lut_pass_desc pass;
  pass.lut = l;
  pass.image = image;
  pass.destination = target;
  const std::function<void(uint64_t)> lut_frame = [&](uint64_t) { render_system::ptr->render_lut_pass(pass); };
  const std::function<void(uint64_t)> copy_frame = [&](uint64_t) {
    kavo::system::render_pass(builtin_pass(target, copy_shader, image, nullptr, 0, nullptr, "bench copy"));
  };
  // Pipelines are built on first use.
  for (int i = 0; i < 2; ++i) {
    timed_frame(lut_frame);
    timed_frame(copy_frame);
  }
  std::vector<double> lut_times;
  std::vector<double> copy_times;
  // Each iteration times a LUT frame and then a copy frame, but reports only the LUT's time, in
  // seconds, to the library. The copy times are kept for the ratio.
  for (auto _ : state) {
    const double ms = timed_frame(lut_frame);
    copy_times.push_back(timed_frame(copy_frame));
    lut_times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  // The draw callbacks hold references to locals of this function, while the harness outlives it
  // and runs four more frames below. The callback must be cleared before those frames and before
  // the textures are released.
  gpu->harness.desc.draw = {};
  const figures measured{median(lut_times), median(copy_times)};
  gpu_ms[config_name(n, tetrahedral, width)] = measured;
  state.counters["lut_ms"] = measured.lut_ms;
  state.counters["copy_ms"] = measured.copy_ms;
  state.counters["lut_over_copy"] = measured.copy_ms > 0 ? measured.lut_ms / measured.copy_ms : 0.0;
  run_harness_frames(gpu->harness, 4);
  gpu->resources->release(image);
  gpu->resources->release(target);
  gpu->luts->release(l);
}

// The same LUT on the same image with OpenColorIO's CPU processor (Python binding, numpy buffers).
double ocio_ms(int n, bool tetrahedral, int width, int height) {
  // One file per width, shared by all configurations at that resolution.
  const std::string image_path = files->folder + "/image_" + std::to_string(width) + ".f32";
  if (access(image_path.c_str(), R_OK) != 0) {
    const std::vector<float> rgba = kavo::bench::smooth_picture_rgba(width, height);
    std::vector<float> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    // Drops every fourth value, the alpha, since the script is given RGB: 8 floats for two pixels
    // become 6.
    for (size_t i = 0; i < rgba.size(); ++i) {
      if (i % 4 != 3) rgb.push_back(rgba[i]);
    }
    std::FILE* out = std::fopen(image_path.c_str(), "wb");
    std::fwrite(rgb.data(), sizeof(float), rgb.size(), out);
    std::fclose(out);
  }
  const std::string command = std::string("/usr/bin/python3 '") + KAVO_BENCH_SOURCE_DIR + "/ocio_lut_cpu.py' '" +
                              cube_path(n) + "' '" + image_path + "' " + std::to_string(width) + " " +
                              std::to_string(height) + " " + (tetrahedral ? "tetrahedral" : "linear") + " 5";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1.0;
  double ms = -1.0;
  // The script's output must begin with the time as a number. Without one the result is -1, which
  // main prints as it is, with a CPU/GL ratio of 0.
  if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1.0;
  pclose(pipe);
  return ms;
}

}  // namespace

// Two sizes, two interpolations and two widths make eight configurations. UseManualTime makes the
// library take the time set in the loop, which leaves out the copy frame.
BENCHMARK(lut_pass)
    ->ArgsProduct({{33, 65}, {1, 0}, {1920, 3840}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_files folder;
  // The folder is declared outside the inner block so that it outlives the GL services and is
  // still there for the OpenColorIO runs.
  files = &folder;
  {
    // The block ends the GL services before the CPU processor is measured, so the two do not
    // compete.
    gpu_services services;
    if (!services.start()) {
      std::fprintf(stderr, "no GL 4.5 context: nothing measured\n");
      return 1;
    }
    gpu = &services;
    shader_desc request;
    request.name = "bench copy";
    request.sg_desc = copy_program_desc();
    copy_shader = services.shaders->new_shader(request);
    if (!copy_shader) {
      std::fprintf(stderr, "the copy program did not build: nothing measured\n");
      return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    gpu = nullptr;
  }
  std::printf("\n%-28s %10s %10s %9s %8s %12s %8s\n", "3D LUT pass", "LUT ms", "copy ms", "LUT/copy", "goal",
              "OCIO CPU ms", "CPU/GL");
  for (const auto& [name, ms] : gpu_ms) {
    // rfind with position 0 tests whether the name starts with 65.
    const int n = name.rfind("65", 0) == 0 ? 65 : 33;
    const bool tetrahedral = name.find("tetrahedral") != std::string::npos;
    const bool four_k = name.find("4K") != std::string::npos;
    const double cpu = ocio_ms(n, tetrahedral, four_k ? 3840 : 1920, four_k ? 2160 : 1080);
    std::printf("%-28s %10.2f %10.2f %9.2f %8s %12.2f %8.2f\n", name.c_str(), ms.lut_ms, ms.copy_ms,
                ms.copy_ms > 0 ? ms.lut_ms / ms.copy_ms : 0.0, tetrahedral ? "1.5" : "1.2", cpu,
                cpu > 0 ? cpu / ms.lut_ms : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
