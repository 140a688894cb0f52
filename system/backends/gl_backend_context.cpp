/*
 * Fills the GPU system's globals from the context provider it is given and answers device queries
 * from them. system_init_backend stores the provider and queue, reads the device strings and
 * memory figures, and starts the completion watcher that command buffer commits look up through
 * the globals. stop_completion_backend takes that watcher away again. The info functions report
 * "Unknown" or zeros when the start found no device.
 */
#include "system/backends/gl_backend_context.h"

#include <memory>

#include "core/log/logger.h"
#include "core/strings/human_size.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_completion_watcher.h"
#include "system/backends/gl_context_provider.h"
#include "system/backends/gl_device_info.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/system_globals.h"

namespace kavo::system {
namespace {

// Owns the watcher; the globals hold a plain pointer to it, so the two must be set and cleared
// together.
std::unique_ptr<gl_completion_watcher> g_watcher;

fbstring vendor_of(const system_globals_context& globals) {
  // The renderer string is tried first and the vendor string second; if neither gives a known
  // name, the raw vendor string is used as it is.
  fbstring vendor = vendor_from_device_name(globals.gl_renderer);
  if (vendor == "Unknown") vendor = vendor_from_device_name(globals.gl_vendor);
  // Drivers outside the four names (Mesa's software renderers among them) still name themselves.
  if (vendor == "Unknown" && !globals.gl_vendor.empty()) vendor = globals.gl_vendor;
  return vendor;
}

}  // namespace

void system_init_backend(const system_desc& desc) {
  system_globals_context* globals = get_globals();
  globals->device = desc.device;
  globals->command_queue = desc.command_queue;
  auto log = kavo::core::log();
  if (desc.gpu_capture) log->info("system_init_backend: GPU capture is not available with OpenGL; switch ignored");
  // Without a provider there is nothing to read from or to start a watcher with, so later commits
  // end in the error status.
  if (desc.device == nullptr) {
    log->error("system_init_backend: no GL context provider");
    return;
  }
  // Without a current context the device strings and memory stay unread, but the watcher below is
  // still started from the provider.
  if (gl_require_context("system_init_backend")) {
    // GPU times of command buffers are reported on the process clock from here on.
    measure_gl_clock_offset();
    const gl_device_strings strings = read_gl_device_strings();
    globals->gl_vendor = strings.vendor;
    globals->gl_renderer = strings.renderer;
    globals->gl_version = strings.version;
    globals->device_id = read_drm_pci_id();
    globals->gpu_memory_known = read_gl_memory(globals->gpu_memory_total, globals->gpu_memory_available);
    log->info("system_init_backend: {} contexts, {} / {} / {}", desc.device->kind(), strings.vendor,
              strings.renderer, strings.version);
    if (globals->gpu_memory_known) {
      log->info("system_init_backend: GPU memory {}", kavo::core::utils::human_size(
                                                           static_cast<uint64_t>(globals->gpu_memory_total)));
    } else {
      log->info("system_init_backend: GPU memory unknown");
    }
  }
  // A second call keeps the running watcher, so buffers already handed to it are not lost.
  if (g_watcher == nullptr) g_watcher = gl_completion_watcher::start(*desc.device);
  globals->completion_watcher = g_watcher.get();
}

void init_compute_backend(const system_desc&) { get_globals()->compute_available.store(true); }

bool is_compute_available_backend() { return get_globals()->compute_available.load(); }

void stop_completion_backend() {
  if (g_watcher == nullptr) return;
  // The watcher is stopped while the globals still point to it, so handlers run by the stop can
  // still find it. The pointer is cleared before the object is destroyed, and a later commit then
  // sees null and fails its buffer at once.
  g_watcher->stop();
  get_globals()->completion_watcher = nullptr;
  g_watcher.reset();
}

bool info_gpu_memory_backend(double* allocated, double* recommended) {
  if (allocated == nullptr || recommended == nullptr || get_globals()->device == nullptr) {
    // Each output is handled separately, so a caller that passed just one pointer still gets a 0
    // in it.
    if (allocated != nullptr) *allocated = 0.0;
    if (recommended != nullptr) *recommended = 0.0;
    return false;
  }
  const system_globals_context* globals = get_globals();
  // The figures start as those read at initialization and are replaced if this thread has a
  // context. Memory in use is the difference: with a total of 8192 MB and 6144 MB available, 2048
  // MB is reported as allocated. If the live read fails, both outputs are 0 and the result is
  // false.
  double total = globals->gpu_memory_total;
  double available = globals->gpu_memory_available;
  bool known = globals->gpu_memory_known;
  // Live figures where this thread can ask GL; the start's figures elsewhere.
  if (known && gl_current_context() != nullptr) known = read_gl_memory(total, available);
  *allocated = known ? total - available : 0.0;
  *recommended = known ? total : 0.0;
  return known;
}

void info_renderer_backend(fbvector<std::pair<fbstring, fbstring>>& out) {
  const system_globals_context* globals = get_globals();
  // A provider alone is not enough: an empty renderer string means the device was not read, and
  // then the rows get their fallback values.
  const bool has_device = globals->device != nullptr && !globals->gl_renderer.empty();
  out.emplace_back("Vendor", has_device ? vendor_of(*globals) : fbstring("Unknown"));
  out.emplace_back("Adapter", has_device ? globals->gl_renderer : fbstring("Unknown"));
  out.emplace_back("Device ID", format_device_id(has_device ? globals->device_id : 0));
  out.emplace_back("Version", has_device && !globals->gl_version.empty() ? globals->gl_version : fbstring("Unknown"));
}

}  // namespace kavo::system
