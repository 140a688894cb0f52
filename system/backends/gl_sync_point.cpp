/*
 * Moves a sync point through open, fenced and complete. Stage changes happen under the point's
 * mutex; fencing, completing and retiring then wake the waiting readers.
 */
#include "system/backends/gl_sync_point.h"

#include <epoxy/gl.h>

namespace kavo::system {

void reopen_sync_point(gpu_sync_point& point, const gl_context* context) {
  std::lock_guard lock(point.mutex);
  point.context = context;
  point.sync = nullptr;
  point.state = gpu_sync_point::stage::open;
  point.waited_count = 0;
}

void fence_sync_point(gpu_sync_point& point, void* sync) {
  {
    std::lock_guard lock(point.mutex);
    point.sync = sync;
    // A point already complete stays complete, even if its fence arrives afterwards.
    if (point.state == gpu_sync_point::stage::open) point.state = gpu_sync_point::stage::fenced;
  }
  point.changed.notify_all();
}

void complete_sync_point(gpu_sync_point& point) {
  {
    std::lock_guard lock(point.mutex);
    point.state = gpu_sync_point::stage::complete;
  }
  point.changed.notify_all();
}

void retire_sync_point(gpu_sync_point& point) {
  {
    std::lock_guard lock(point.mutex);
    // Deleting under the mutex keeps readers off a dying sync object; the null below prevents a
    // second delete.
    if (point.sync != nullptr) glDeleteSync(static_cast<GLsync>(point.sync));
    point.sync = nullptr;
    point.state = gpu_sync_point::stage::complete;
  }
  point.changed.notify_all();
}

}  // namespace kavo::system
