// Colour library figures next to their references in the same run: .cube parsing cold and through the
// cache, and baking a display profile into a 64^3 LUT against one bare cmsDoTransform over the same
// lattice (the bake should cost the bare call plus the identity fill, nothing per point).
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "color/icc/profile_lut.h"
#include "color/lut/lut.h"
#include "color/lut/lut_manager.h"

namespace {

using namespace kavo::color;

constexpr const char* display_profile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// A generated 65^3 .cube in a private folder, removed with its cache at exit.
struct cube_fixture {
  cube_fixture() {
    char pattern[] = "/tmp/kavo_bench_XXXXXX";
    folder = mkdtemp(pattern);
    path = folder + "/lattice_65.cube";
    std::FILE* out = std::fopen(path.c_str(), "w");
    std::fprintf(out, "TITLE \"bench\"\nLUT_3D_SIZE 65\n");
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int i = 0; i < 65 * 65 * 65; ++i)
      std::fprintf(out, "%.6f %.6f %.6f\n", value(random), value(random), value(random));
    std::fclose(out);
  }
  ~cube_fixture() {
    std::remove(lut_manager::get_cache_filename(path).c_str());
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
  std::string folder;
  std::string path;
};

const cube_fixture& cube() {
  static cube_fixture fixture;
  return fixture;
}

void cube_parse_load_slow(benchmark::State& state) {
  lut table;
  for (auto _ : state) benchmark::DoNotOptimize(table.load_slow(cube().path, false));
}
BENCHMARK(cube_parse_load_slow)->Unit(benchmark::kMillisecond);

void cube_parse_load_mmap(benchmark::State& state) {
  lut table;
  for (auto _ : state) benchmark::DoNotOptimize(table.load_mmap(cube().path, false));
}
BENCHMARK(cube_parse_load_mmap)->Unit(benchmark::kMillisecond);

void cube_load_through_cache(benchmark::State& state) {
  lut table;
  table.load_slow(cube().path, true);  // leaves the cache file behind
  for (auto _ : state) benchmark::DoNotOptimize(table.load_slow(cube().path, true));
}
BENCHMARK(cube_load_through_cache)->Unit(benchmark::kMillisecond);

icc_transform display_transform() {
  return icc_transform::create(icc_profile::load_from_type(icc_profile_type::sRGB),
                               icc_profile::load_from_file(display_profile), icc_image_format::rgb_f32);
}

void bake_display_profile_64(benchmark::State& state) {
  const auto transform = display_transform();
  lut baked;
  for (auto _ : state) benchmark::DoNotOptimize(make_profile_lut(transform, 64, baked));
}
BENCHMARK(bake_display_profile_64)->Unit(benchmark::kMillisecond);

// Reference: the one Little CMS call the bake is built around, on a ready lattice and output buffer.
void bare_cms_do_transform_64(benchmark::State& state) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE display = cmsOpenProfileFromFile(display_profile, "r");
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_FLT, display, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
  lut identity;
  identity.create_identity(64);
  std::vector<float> out(identity.get_lut_data().size());
  for (auto _ : state) {
    cmsDoTransform(transform, identity.get_lut_data().data(), out.data(), 64 * 64 * 64);
    benchmark::DoNotOptimize(out.data());
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(display);
  cmsCloseProfile(srgb);
}
BENCHMARK(bare_cms_do_transform_64)->Unit(benchmark::kMillisecond);

// What a bake costs point by point, for comparison.
void bake_per_point_64(benchmark::State& state) {
  const auto transform = display_transform();
  lut table;
  for (auto _ : state) {
    table.create_identity(64);
    auto& v = table.get_lut_data();
    for (size_t i = 0; i < v.size(); i += 3) transform.transform(&v[i], &v[i], 1);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(bake_per_point_64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
