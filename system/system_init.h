#pragma once
// The GPU system's one entry point: `init` brings every service up in a fixed order from one
// description, `init_deferred` starts the GPU threads at the first drawn frame, and `release` takes
// everything down in reverse order. Each service is reached through its global `ptr`, null before
// `init` and after `release`. Main thread only; `init` and `release` may run again after a release.
#include <memory>

#include "system/gpu/system_desc.h"

namespace spdlog {
class logger;
}

namespace kavo::system {

class resource_system;
class render_system;
class task_manager;
class task_scheduler;
class memory_pool;
class texture_pool;
class gfx_processor;
class shader_resources;
class compute_resources;
class lut_resources;
struct system_globals_context;
namespace texture_transfers {
struct transfer_api;
}

// One process's GPU system, handed to another module of the same process.
struct system_api {
  resource_system* resources = nullptr;
  render_system* renderer = nullptr;
  task_manager* tasks = nullptr;
  task_scheduler* scheduler = nullptr;
  memory_pool* memory = nullptr;
  texture_pool* textures = nullptr;
  texture_transfers::transfer_api* transfers = nullptr;
  gfx_processor* processor = nullptr;
  std::shared_ptr<spdlog::logger> logger;
  system_globals_context* globals = nullptr;
  // The services that hold programs, compute and LUTs: passes of another module need them too.
  shader_resources* shaders = nullptr;
  compute_resources* computes = nullptr;
  lut_resources* luts = nullptr;
};

// The description's device must have its main context current on the calling (main) thread. A second
// call without a release in between is refused with a log line.
void init(const system_desc& desc);
// The GPU task processor, the texture downloader and the texture uploader, and compute when the
// description asked for it; once, later calls return at once.
void init_deferred();
bool is_deferred_init_done();
// After the application released its own GPU objects, with the main context still current. Stops the
// process logger only when init started it.
void release();

system_api get_system_api();
// For a module that shares another module's GPU system: the clock, every service pointer and the
// globals record from the table. The table's logger is not installed.
void set_globals_context(const system_api& api);

}  // namespace kavo::system
