// How long a host's scan of the plug-in takes in a fresh process: the bundle opened, then the time from
// the load action to the return of the last describeInContext. A host scans its plug-ins at start, each
// in turn, so this is the plug-in's share of the host's start. The host says it renders on OpenCL, as a
// grading host does, without starting an OpenCL device of its own. One process measures one scan; run
// it several times, interleaved with the build it is compared with:
//   bench_ofx_describe [BUNDLE_DIR]   (default: the bundle of this build)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "OFX/api/ofx_gpu_render.h"
#include "tools/ofx_host/ofx_host.h"

namespace {
using clock_type = std::chrono::steady_clock;

double ms_between(clock_type::time_point start, clock_type::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bundle = argc > 1 ? argv[1] : KAVO_OFX_BUNDLE_DIR;
  kavo::ofx_host::host_settings settings;
  settings.properties.emplace_back(kOfxImageEffectPropOpenCLRenderSupported, std::vector<std::string>{"true"});
  kavo::ofx_host::host host(settings);
  std::string error;
  const auto opening = clock_type::now();
  if (!host.open(bundle, error)) {
    std::fprintf(stderr, "cannot open %s: %s\n", bundle.c_str(), error.c_str());
    return 2;
  }
  const auto loading = clock_type::now();
  const OfxStatus loaded = host.load();
  const OfxStatus described = loaded == kOfxStatOK ? host.describe() : loaded;
  const OfxStatus in_contexts = described == kOfxStatOK ? host.describe_in_contexts() : described;
  const auto done = clock_type::now();
  if (in_contexts != kOfxStatOK) {
    std::fprintf(stderr, "the scan failed with status %d\n", in_contexts);
    return 1;
  }
  std::printf("open %.1f ms, load to describeInContext returned %.1f ms\n", ms_between(opening, loading),
              ms_between(loading, done));
  host.unload();
  host.close();
  return 0;
}
