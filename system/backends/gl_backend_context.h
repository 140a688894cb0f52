#pragma once
// The GL backend's start and its device queries. The backend makes no device of its own: the caller
// (shell or frame harness) hands it the context provider with the main context current on the main
// thread and the main context's command queue, and keeps both alive for the life of the GPU system.
#include <utility>

#include "core/fbstring.h"
#include "system/gpu/system_desc.h"

namespace kavo::system {

// Main thread, once, with the main context current: stores the provider and the queue in the globals,
// reads the device strings, starts the completion watcher. A GPU capture request is logged and ignored.
void system_init_backend(const system_desc& desc);
void init_compute_backend(const system_desc& desc);
bool is_compute_available_backend();

// Main thread: waits for every outstanding fence, runs the handlers and ends the completion watcher.
// Must run before the render system and the other services those handlers reach are destroyed.
// Later commits fail with the error status.
void stop_completion_backend();

// Bytes: memory in use and the device's total. With both pointers set and a device that tells, true;
// otherwise 0 into each non-null pointer and false (unknown).
bool info_gpu_memory_backend(double* allocated, double* recommended);
// The memory log lines give those figures in MB of this many bytes.
constexpr double bytes_per_mb = 1048576.0;

// Appends ("Vendor", ...), ("Adapter", renderer), ("Device ID", the PCI id or 0, as 0x and 16 digits) and
// ("Version", GL version).
void info_renderer_backend(fbvector<std::pair<fbstring, fbstring>>& out);

}  // namespace kavo::system
