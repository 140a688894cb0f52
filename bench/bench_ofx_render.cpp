// The plug-in's render call in the test host (pass-through, compaction and the hand-off of the send) at
// 1080p and 2160p float RGBA, publishing to a subscriber that keeps reading, next to a bare memcpy of
// the same frame (width x height x 16 bytes). The two are measured in turn, round by round, in the same
// run; each row reports the median and 99th percentile of both and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OFX/api/ofx_image_effect.h"
#include "network/zmq/zmq_endpoints.h"
#include "tools/ofx_host/ofx_host.h"

namespace {
using namespace kavo;
using clock_type = std::chrono::steady_clock;

constexpr int warm_up_rounds = 5;

// The plug-in, loaded once for the run, with a subscriber draining its socket.
struct publishing_plugin {
  std::unique_ptr<ofx_host::host> host;
  std::unique_ptr<ofx_host::instance> effect;
  FILE* drain = nullptr;
  std::string failure;

  publishing_plugin() {
    ofx_host::host_settings settings;
    settings.name = "DaVinciResolve";
    settings.threads = std::max(1u, std::thread::hardware_concurrency());
    host = std::make_unique<ofx_host::host>(settings);
    std::string error;
    if (!host->open(KAVO_OFX_BUNDLE_DIR, error) || host->load() != kOfxStatOK || host->describe() != kOfxStatOK ||
        host->describe_in_contexts() != kOfxStatOK) {
      failure = "cannot load the plug-in: " + error;
      return;
    }
    effect = host->create_instance(kOfxImageEffectContextFilter);
    if (!effect) failure = "the plug-in refused an instance";
  }
  // The subscriber connects once the first render has bound the socket.
  void start_drain() {
    if (drain != nullptr) return;
    const std::string endpoint = network::ipc_endpoint(network::zmq_utils::id_to_ipc("kavo_display"));
    const std::string command =
        std::string(KAVO_SYSTEM_PYTHON) + " '" KAVO_BENCH_SOURCE_DIR "/ofx_frame_drain.py' '" + endpoint + "'";
    drain = popen(command.c_str(), "w");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connected and subscribed
  }
  ~publishing_plugin() {
    if (drain != nullptr) pclose(drain);
    effect.reset();
    if (host) {
      host->unload();
      host->close();
    }
  }
};

publishing_plugin& plugin() {
  static publishing_plugin p;
  return p;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[at];
}

void BM_render_vs_memcpy(benchmark::State& state) {
  publishing_plugin& p = plugin();
  if (!p.failure.empty()) return state.SkipWithError(p.failure.c_str());
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int scaling = static_cast<int>(state.range(2));
  const int rounds = static_cast<int>(state.range(3));
  ofx_host::image_layout layout;
  layout.width = width;
  layout.height = height;
  ofx_host::host_image source(layout);
  ofx_host::host_image output(layout);
  std::vector<uint8_t> copy(source.storage().size());
  auto* pixels = reinterpret_cast<float*>(source.storage().data());
  for (size_t i = 0; i < source.storage().size() / 4; ++i) pixels[i] = static_cast<float>(i % 1013) / 1000.0f;
  if (p.effect->set_choice("DisplayScalingMode", scaling, kOfxChangePluginEdited) != kOfxStatOK)
    return state.SkipWithError("cannot set the scaling");
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 16;

  std::vector<double> ours;
  std::vector<double> reference;
  for (auto _ : state) {
    for (int round = 0; round < warm_up_rounds + rounds; ++round) {
      ofx_host::render_request request;
      request.time = round;
      request.source = &source;
      request.output = &output;
      const auto start = clock_type::now();
      if (p.effect->render(request) != kOfxStatOK) return state.SkipWithError("a render failed");
      const auto rendered = clock_type::now();
      std::memcpy(copy.data(), source.storage().data(), bytes);
      benchmark::DoNotOptimize(copy.data());
      const auto copied = clock_type::now();
      p.start_drain();
      if (round >= warm_up_rounds) {
        ours.push_back(std::chrono::duration<double, std::milli>(rendered - start).count());
        reference.push_back(std::chrono::duration<double, std::milli>(copied - rendered).count());
      }
      // A host renders at a frame rate, not back to back: the send of one frame overlaps the next render.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const double ours_median = percentile(ours, 0.5);
  const double reference_median = percentile(reference, 0.5);
  state.counters["render_median_ms"] = ours_median;
  state.counters["render_p99_ms"] = percentile(ours, 0.99);
  state.counters["memcpy_median_ms"] = reference_median;
  state.counters["memcpy_p99_ms"] = percentile(reference, 0.99);
  state.counters["ratio"] = ours_median / reference_median;
}

BENCHMARK(BM_render_vs_memcpy)
    ->ArgNames({"w", "h", "scaling", "rounds"})
    ->Args({1920, 1080, 0, 200})
    ->Args({1920, 1080, 1, 200})
    ->Args({3840, 2160, 0, 80})
    ->Args({3840, 2160, 1, 80})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
