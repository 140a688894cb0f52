#pragma once
// Reuse of GPU buffers by size class: a buffer given back waits in a first-in first-out queue of its
// class (one class is 8,294,400 bytes, a 1920 x 1080 image of 4 bytes per pixel), and a request takes
// the oldest buffer of the smallest class that holds it; only when none fits is a new buffer of whole
// classes made. Buffers of mode 1 and of every other mode wait apart, so a mode-1 buffer never serves
// another mode.
//
// One process-wide pool behind static functions; `ptr` is a marker that start-up publishes while the
// pool exists. Any thread may request and give back; a new buffer needs a GL context on the caller's
// thread. The pool's mutex is held only over its maps, never while a buffer is made or freed.
#include <cstddef>
#include <cstdint>

#include "system/gpu/resource_id.h"
#include "system/resources/gfx_buffer_data.h"

namespace kavo::system {

class gfx_buffer_pool {
 public:
  static gfx_buffer_pool* ptr;
  static constexpr uint64_t class_bytes = 8'294'400;

  // The class a request of `bytes` needs: whole classes, rounded up.
  static int32_t request_class(uint64_t bytes);
  // The class a buffer of `bytes` can serve: whole classes, rounded down (0: smaller than one class).
  static int32_t buffer_class(uint64_t bytes);

  // Creates the empty pool (a second call keeps the first) and publishes `ptr`.
  static void init();
  // A free buffer that fits, else a new one of request_class(size) x class_bytes bytes; 0 when no
  // pool exists or no buffer could be made.
  static gfx_buffer get_buffer(const gfx_buffer_desc& desc);
  // Puts a buffer back for reuse under the class its recorded size can serve. A buffer smaller than
  // one class is freed instead: filed under class 1 it would be handed out for requests it cannot
  // hold. Stale handles are ignored; without a pool the buffer is freed.
  static void release(gfx_buffer b);
  // Frees every waiting buffer, destroys the pool and clears `ptr`.
  static void release();
  // Buffers waiting for reuse (both modes).
  static uint64_t free_count();

 private:
  gfx_buffer_pool() = default;
};

// Makes a new GPU buffer for the pool through the resource system; 0 without one.
gfx_buffer gfx_buffer_pool_alloc_new_backend(size_t size, uint32_t mode);

}  // namespace kavo::system
