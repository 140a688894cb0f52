/*
 * Brings the GPU services up in dependency order and takes them down so that threads stop before
 * the objects they use are deleted. `init` starts the job threads first, then the backend, then
 * the services that create GPU objects, and keeps its description for `init_deferred`, which takes
 * no arguments. `release` stops the scheduler, the workers, the transfers and the completion
 * backend before it frees GPU objects, and closes the backend after them. `get_system_api` and
 * `set_globals_context` pass the same service pointers to another module without transferring
 * ownership.
 */
#include "system/system_init.h"

#include <sys/resource.h>

#include <cerrno>

#include "core/log/logger.h"
#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_program_cache.h"
#include "system/buffers/gfx_buffer_pool.h"
#include "system/clock/clock.h"
#include "system/compute/compute_resources.h"
#include "system/gpu/render_system.h"
#include "system/gpu/system_globals.h"
#include "system/luts/lut_resources.h"
#include "system/memory/const_string_arena.h"
#include "system/memory/memory_pool.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/shaders/shader_resources.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"
#include "system/transfers/async_resources.h"
#include "system/transfers/gfx_processor.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"

namespace kavo::system {

system_desc g_deferred_init_desc;
bool g_deferred_init_done = false;
// The logger is this system's to stop only when init started it: a shell that started it first still
// logs its own shutdown after the release.
bool g_logger_started_by_init = false;

namespace {

// A nice value: lower means more CPU time, so -10 ranks above the usual 0.
constexpr int raised_priority = -10;

// One opaque white pixel, BGRA8: the built-in empty textures.
texture new_white_texture(uint32_t type, const char* label) {
  // Static, so the address stored in the description outlives this call.
  static uint8_t white_bgra[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  texture_desc desc;
  desc.type = type;
  desc.width = 1;
  desc.height = 1;
  desc.depth = 1;
  desc.num_mipmaps = 1;
  desc.pixel_format = texture::BGRA8;
  desc.data = {white_bgra, sizeof white_bgra};
  desc.label = label;
  return resource_system::ptr->new_texture(desc);
}

// On Linux a nice value belongs to a thread and new threads inherit it, so `init` calls this
// before it starts the task manager's workers.
void raise_process_priority() {
  errno = 0;
  if (setpriority(PRIO_PROCESS, 0, raised_priority) == 0) return;
  // Without CAP_SYS_NICE Linux refuses any nice value below the current one: usual, not fatal.
  kavo::core::log()->warn("kavo::system::init: setpriority({}) failed: {}", raised_priority, get_last_os_error());
}

// Takes the pointer by reference so the global itself becomes null, which is what the null tests
// in `init` and `release` read. It is cleared only after the destructor returns; a null pointer
// passes through unchanged.
template <class T>
void destroy(T*& pointer) {
  delete pointer;
  pointer = nullptr;
}

}  // namespace

// Either pointer is enough to refuse. The task manager is set early and the resource system late,
// so a partly built system is refused as well, and so is a module that took live pointers through
// `set_globals_context`.
void init(const system_desc& desc) {
  auto log = kavo::core::log();
  if (resource_system::ptr != nullptr || task_manager::ptr != nullptr) {
    log->error("kavo::system::init: the GPU system is running already; release it first");
    return;
  }
  // A null path or a logger that runs already leaves the flag false, so `release` will not shut
  // that logger down.
  if (desc.log_path != nullptr && !kavo::core::is_logger_started()) {
    kavo::core::start_logger(desc.log_path, desc.log_level);
    g_logger_started_by_init = true;
    // The pointer fetched at the top predates `start_logger`; fetching again sends the completion
    // line to the current logger.
    log = kavo::core::log();
  }
  get_globals()->main_thread = desc.app_thread;
  if (desc.raise_priority) raise_process_priority();
  init_const_strings(const_string_default_capacity);
  clock::setup();

  memory_pool::ptr = new memory_pool;
  memory_pool::ptr->init();
  // The manager must run before the scheduler: the scheduler's thread ends for good if a job falls
  // due while no manager can take it.
  task_manager::ptr = new task_manager;
  task_manager::ptr->start(task_manager::all_hardware_threads);
  task_scheduler::ptr = new task_scheduler;
  task_scheduler::ptr->start();

  g_deferred_init_desc = desc;
  g_deferred_init_done = false;
  system_init_backend(desc);

  resource_system::ptr = new resource_system;
  shader_resources::ptr = new shader_resources;
  compute_resources::ptr = new compute_resources;
  lut_resources::ptr = new lut_resources;
  // `new_white_texture` creates through `resource_system::ptr`, so that service has to exist by
  // now.
  texture::empty_2d = new_white_texture(0, "empty 2D");
  texture::empty_3d = new_white_texture(1, "empty 3D");
  texture_pool::ptr = new texture_pool;
  gfx_buffer_pool::init();
  render_system::ptr = new render_system;
  render_system::ptr->init();
  log->info("kavo::system::init complete");
}

void init_deferred() {
  if (g_deferred_init_done) return;
  // Returns without setting the done flag, so a call made too early does not block the real one
  // after `init`.
  if (task_manager::ptr == nullptr) {
    kavo::core::log()->error("kavo::system::init_deferred: the GPU system is not running");
    return;
  }
  if (g_deferred_init_desc.enable_compute) init_compute_backend(g_deferred_init_desc);
  init_async_resources(g_deferred_init_desc);
  g_deferred_init_done = true;
  kavo::core::log()->info("kavo::system::init_deferred complete");
}

bool is_deferred_init_done() { return g_deferred_init_done; }

// The null tests let the teardown pass over services that were not created. Work sources stop
// first, then their consumers, then the GPU objects go, and the logger ends last so that earlier
// steps can still log.
void release() {
  // The scheduler feeds the workers, so it stops before them; timers not yet due are discarded.
  if (task_scheduler::ptr != nullptr) task_scheduler::ptr->stop();
  destroy(task_scheduler::ptr);
  if (task_manager::ptr != nullptr) task_manager::ptr->stop();
  // The transfer threads end while the completion watcher still completes their last work.
  release_async_resources();
  // Every remaining completion handler runs now, while the task manager it asks and the render system
  // it reaches still exist; with the manager stopped they hand nothing on.
  stop_completion_backend();
  destroy(task_manager::ptr);
  if (resource_system::ptr != nullptr) resource_system::ptr->discard_delete_queue();
  if (render_system::ptr != nullptr) render_system::ptr->release();
  destroy(render_system::ptr);
  gfx_buffer_pool::release();
  if (texture_pool::ptr != nullptr) texture_pool::ptr->release();
  destroy(texture_pool::ptr);
  if (resource_system::ptr != nullptr) {
    // The empty textures are given back while the resource system exists, and the handles are
    // reset below so they no longer name released textures.
    resource_system::ptr->release(texture::empty_2d);
    resource_system::ptr->release(texture::empty_3d);
  }
  texture::empty_2d = {};
  texture::empty_3d = {};
  // Contents are released across the services first and the service objects deleted afterwards, so
  // each of these steps still finds the other services' pointers set.
  if (lut_resources::ptr != nullptr) lut_resources::ptr->release_all_lut();
  if (resource_system::ptr != nullptr) resource_system::ptr->release_all_textures();
  if (shader_resources::ptr != nullptr) shader_resources::ptr->release_all_shaders();
  if (compute_resources::ptr != nullptr) compute_resources::ptr->release_all_compute_buffers();
  if (shader_resources::ptr != nullptr) shader_resources::ptr->release_all_compute();
  destroy(lut_resources::ptr);
  destroy(compute_resources::ptr);
  destroy(shader_resources::ptr);
  destroy(resource_system::ptr);
  system_release_backend();
  get_globals()->compute_available.store(false);
  if (memory_pool::ptr != nullptr) memory_pool::ptr->release();
  destroy(memory_pool::ptr);
  release_const_strings();
  // Clearing the flag lets `init_deferred` do its work again after another `init`.
  g_deferred_init_done = false;
  g_deferred_init_desc = {};
  if (g_logger_started_by_init) kavo::core::shutdown_logger();
  g_logger_started_by_init = false;
}

// A snapshot of the pointers at this moment: a table taken before `init` or kept across a
// `release` does not follow later changes, so take a new one after a restart.
system_api get_system_api() {
  system_api api;
  api.resources = resource_system::ptr;
  api.renderer = render_system::ptr;
  api.tasks = task_manager::ptr;
  api.scheduler = task_scheduler::ptr;
  api.memory = memory_pool::ptr;
  api.textures = texture_pool::ptr;
  api.transfers = texture_transfers::ptr;
  api.processor = gfx_processor::ptr;
  api.logger = kavo::core::is_logger_started() ? kavo::core::log() : nullptr;
  api.globals = &g_main_globals;
  api.shaders = shader_resources::ptr;
  api.computes = compute_resources::ptr;
  api.luts = lut_resources::ptr;
  return api;
}

// The pointers are borrowed. `release` deletes what they point to, so it must be left to the
// module that ran `init`.
void set_globals_context(const system_api& api) {
  clock::setup();
  resource_system::ptr = api.resources;
  render_system::ptr = api.renderer;
  task_manager::ptr = api.tasks;
  task_scheduler::ptr = api.scheduler;
  memory_pool::ptr = api.memory;
  texture_pool::ptr = api.textures;
  texture_transfers::ptr = api.transfers;
  set_gfx_processor_ptr(api.processor);
  shader_resources::ptr = api.shaders;
  compute_resources::ptr = api.computes;
  lut_resources::ptr = api.luts;
  g_current_globals = api.globals;
}

}  // namespace kavo::system
