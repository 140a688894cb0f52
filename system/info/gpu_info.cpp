/*
 * Reports the GL renderer as a device list of no or one entry. Count, name, id and handle share
 * has_device, so they turn empty together without a device or renderer text; the text pairs are
 * cached apart from them.
 */
#include "system/info/gpu_info.h"

#include "system/backends/gl_backend_context.h"
#include "system/gpu/system_globals.h"

namespace kavo::system::info {
namespace {

fbvector<std::pair<fbstring, fbstring>> g_renderer;

bool has_device() { return get_globals()->device != nullptr && !get_globals()->gl_renderer.empty(); }

}  // namespace

const fbvector<std::pair<fbstring, fbstring>>& renderer(bool refresh) {
  if (refresh) g_renderer.clear();
  // An empty list counts as not built, so a backend that gave nothing is asked again next time.
  if (g_renderer.empty()) info_renderer_backend(g_renderer);
  return g_renderer;
}

bool gpu_memory(double* allocated, double* budget) { return info_gpu_memory_backend(allocated, budget); }

int32_t gpu_num() { return has_device() ? 1 : 0; }

fbstring gpu_name(int index) { return index == 0 && has_device() ? get_globals()->gl_renderer : fbstring(); }

uint64_t gpu_id(int index) {
  if (index != 0 || !has_device()) return 0;
  // FNV-1a over vendor and renderer: the same machine and driver give the same id in every run.
  uint64_t hash = 1469598103934665603ull;
  for (const fbstring* text : {&get_globals()->gl_vendor, &get_globals()->gl_renderer}) {
    for (const char c : *text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  }
  // 0 stands for no device, so a hash of 0 becomes 1.
  return hash != 0 ? hash : 1;
}

uint64_t gpu_default_id() { return gpu_id(0); }

gl_context_provider* gpu_handle(int index) { return index == 0 && has_device() ? get_globals()->device : nullptr; }

}  // namespace kavo::system::info
