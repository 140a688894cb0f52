/*
 * Tracks the last writer of each texture and makes readers on other contexts wait for it. A write
 * stores a sync point in the texture: that of an open command buffer, or a loose fence placed at
 * once. wait_for_texture_writer turns the point into a GPU-side wait, and check_texture_visible
 * reports reads that went without one. The writer locks guard the stored pointer and the point's
 * mutex guards its contents; the two are not held together.
 */
#include "system/backends/gl_texture_writers.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>

#include "core/log/logger.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_sync_point.h"
#include "system/backends/gl_thread_context.h"
#include "system/resources/texture_data.h"

namespace kavo::system {
namespace {

// A writer still encoding commits within a frame; only a stuck writer takes this long.
constexpr auto open_writer_bound = std::chrono::seconds(5);
// What a writer handing its work on waits for its loose fences at most.
constexpr GLuint64 loose_fence_bound_ns = 30'000'000'000ull;

std::atomic<bool> g_check_on{gl_debug_switch("KAVO_GL_VISIBILITY_CHECK")};
std::mutex g_handler_mutex;
std::function<void(const fbstring&)> g_violation_handler;

// The writer records of all textures share a few locks: a record is copied or replaced in a moment.
constexpr size_t writer_lock_count = 64;
std::mutex g_writer_locks[writer_lock_count];

// Dividing by the struct size gives neighbouring textures in an array different locks. Two
// textures may share one, which costs contention but not correctness.
std::mutex& writer_lock(const texture_data* slot) {
  return g_writer_locks[(reinterpret_cast<uintptr_t>(slot) / sizeof(texture_data)) % writer_lock_count];
}

// Returns a shared copy, so the point outlives a replacement of the record while the reader waits
// on it.
std::shared_ptr<gpu_sync_point> writer_of(const texture_data* slot) {
  std::lock_guard lock(writer_lock(slot));
  return slot->writer;
}

// The caller holds the point's mutex. Entries past waited_count are leftovers from an earlier use,
// since reopening resets only the count.
bool waited_here(const gpu_sync_point& point, const gl_context* context) {
  const auto end = point.waited_by.begin() + point.waited_count;
  return std::find(point.waited_by.begin(), end, context) != end;
}

// A fence of its own for a write outside every command buffer, flushed so that other contexts' waits
// on it make progress.
std::shared_ptr<gpu_sync_point> loose_fence(gl_context* context) {
  // Sweeping before each new fence keeps finished ones from piling up.
  sweep_loose_fences();
  auto point = std::make_shared<gpu_sync_point>();
  reopen_sync_point(*point, context);
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  if (sync == nullptr) {
    kavo::core::log()->error("note_texture_write: no fence on context '{}'", context->name);
    complete_sync_point(*point);  // nothing to wait for: readers would only stall
    return point;
  }
  fence_sync_point(*point, sync);
  // The context's list holds its own reference, so the sync object can still be deleted here after
  // the texture has moved on to another writer.
  context->loose_fences.push_back(point);
  return point;
}

void report_violation(const fbstring& message) {
  kavo::core::log()->error("{}", message);
  std::function<void(const fbstring&)> handler;
  {
    std::lock_guard lock(g_handler_mutex);
    // Copied out so that the handler runs without the lock and can itself replace the handler
    // without a deadlock.
    handler = g_violation_handler;
  }
  if (handler) handler(message);
}

}  // namespace

// Without a given buffer it tries the context's last open one. A buffer that is committed or
// belongs to another context cannot cover the work, so a loose fence is made instead. Null means
// no context is current.
std::shared_ptr<gpu_sync_point> sync_point_for_work_so_far(gl_command_buffer* buffer) {
  gl_context* context = gl_current_context();
  if (context == nullptr) return nullptr;
  if (buffer == nullptr && !context->open_buffers.empty()) buffer = context->open_buffers.back();
  // Work on this context after a buffer's commit lies behind its fence: it needs a fence of its own.
  const bool open_here = buffer != nullptr && buffer->sync_point != nullptr && buffer->queue != nullptr &&
                         buffer->queue->context == context &&
                         buffer->status.load() == command_buffer_status::enqueued;
  return open_here ? buffer->sync_point : loose_fence(context);
}

bool sync_point_reached(gpu_sync_point& point) {
  std::lock_guard lock(point.mutex);
  if (point.state == gpu_sync_point::stage::complete) return true;
  if (point.state != gpu_sync_point::stage::fenced || point.sync == nullptr) return false;
  // A timeout of 0 polls without blocking. The stage is left as it is, even when the fence has
  // signaled.
  const GLenum result = glClientWaitSync(static_cast<GLsync>(point.sync), 0, 0);
  return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
}

void note_texture_write(texture_data* slot, gl_command_buffer* buffer) {
  if (slot == nullptr) return;
  // Fetched before the writer lock is taken, because it may sweep and place fences, and other
  // textures share that lock.
  std::shared_ptr<gpu_sync_point> point = sync_point_for_work_so_far(buffer);
  if (point == nullptr) return;
  std::lock_guard lock(writer_lock(slot));
  slot->writer = std::move(point);
}

// Returns false only when the writer stays open past the bound. A missing slot, context or writer
// means there is nothing to wait for and gives true.
bool wait_for_texture_writer(texture_data* slot) {
  const gl_context* context = gl_current_context();
  if (slot == nullptr || context == nullptr) return true;
  const std::shared_ptr<gpu_sync_point> point = writer_of(slot);
  if (point == nullptr) return true;
  std::unique_lock lock(point->mutex);
  // Commands of one context run in order, so its own writes need no wait.
  if (point->context == context || point->state == gpu_sync_point::stage::complete) return true;
  // The timed wait releases the mutex while it sleeps, which lets the writer enter
  // fence_sync_point and wake it.
  if (point->state == gpu_sync_point::stage::open &&
      !point->changed.wait_for(lock, open_writer_bound,
                               [&] { return point->state != gpu_sync_point::stage::open; })) {
    kavo::core::log()->error("wait_for_texture_writer: the writer of '{}' did not commit within {} s",
                             slot->label_text, open_writer_bound.count());
    return false;
  }
  if (point->state == gpu_sync_point::stage::fenced && point->sync != nullptr && !waited_here(*point, context)) {
    // Queues the wait in this context's command stream and returns without blocking the CPU. The
    // held mutex keeps the sync object from being deleted meanwhile.
    glWaitSync(static_cast<GLsync>(point->sync), 0, GL_TIMEOUT_IGNORED);
    if (point->waited_count < point->waited_by.size()) point->waited_by[point->waited_count++] = context;
  }
  return true;
}

// Never waits, only judges: the writer must be this context, complete, already waited for here, or
// have a signaled fence. It therefore has to come after wait_for_texture_writer, as an earlier
// call would report a read about to be made valid.
bool check_texture_visible(const texture_data* slot, const char* where) {
  if (!g_check_on.load(std::memory_order_relaxed)) return true;
  const gl_context* context = gl_current_context();
  if (slot == nullptr || context == nullptr) return true;
  const std::shared_ptr<gpu_sync_point> point = writer_of(slot);
  if (point == nullptr) return true;
  fbstring writer_name;
  {
    std::lock_guard lock(point->mutex);
    if (point->context == context || point->state == gpu_sync_point::stage::complete) return true;
    if (waited_here(*point, context)) return true;
    if (point->state == gpu_sync_point::stage::fenced && point->sync != nullptr) {
      GLint status = GL_UNSIGNALED;
      glGetSynciv(static_cast<GLsync>(point->sync), GL_SYNC_STATUS, 1, nullptr, &status);
      if (status == GL_SIGNALED) return true;
    }
    // An unfinished writer's context is still there: its work is outstanding.
    writer_name = point->context != nullptr ? point->context->name : fbstring("unknown");
  }
  // Called with the point's mutex released, since the handler is foreign code and may take a
  // while.
  report_violation(fmt::format("{}: '{}' read on context '{}' before its writer on context '{}' was waited for",
                               where != nullptr ? where : "gl", slot->label_text, context->name, writer_name));
  return false;
}

// Polls the current context's loose fences, or with `wait` gives each up to the bound, and retires
// the finished ones.
void sweep_loose_fences(bool wait) {
  gl_context* context = gl_current_context();
  if (context == nullptr || context->loose_fences.empty()) return;
  // Kept points move forward in place and keep their order: if only b of a, b, c is done, the list
  // becomes a, c and the tail is erased.
  auto keep = context->loose_fences.begin();
  for (auto& point : context->loose_fences) {
    GLsync sync = nullptr;
    {
      std::lock_guard lock(point->mutex);
      // The mutex is dropped before the wait so that readers are not held up; the pointer stays
      // valid because only this context's thread deletes it.
      sync = static_cast<GLsync>(point->sync);
    }
    const GLenum result = sync != nullptr ? glClientWaitSync(sync, 0, wait ? loose_fence_bound_ns : 0)
                                          : static_cast<GLenum>(GL_ALREADY_SIGNALED);
    // A failed wait is retired too, or the broken fence would stay in the list for good. Only a
    // timeout keeps a point.
    if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED || result == GL_WAIT_FAILED) {
      retire_sync_point(*point);
    } else {
      *keep++ = std::move(point);
    }
  }
  context->loose_fences.erase(keep, context->loose_fences.end());
}

void set_texture_visibility_check(bool on) { g_check_on.store(on); }

bool texture_visibility_check_enabled() { return g_check_on.load(); }

// An empty handler leaves just the log line.
void set_texture_visibility_violation_handler(std::function<void(const fbstring&)> handler) {
  std::lock_guard lock(g_handler_mutex);
  g_violation_handler = std::move(handler);
}

std::function<void(const fbstring&)> texture_visibility_violation_handler() {
  std::lock_guard lock(g_handler_mutex);
  return g_violation_handler;
}

}  // namespace kavo::system
