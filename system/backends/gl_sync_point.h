#pragma once
// A point in one context's command stream that readers on other contexts wait for before they use what
// the work up to it wrote. It is the fence of a command buffer (placed when the buffer is committed) or,
// for a write outside every command buffer, a fence of its own placed at once.
//
// A texture keeps the sync point of its last writer (texture_data::writer). The GL sync object belongs
// to the writing context's thread, which deletes it once the work is known done; readers copy the
// shared pointer and touch the sync object only under the point's mutex.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kavo::system {

struct gl_context;

struct gpu_sync_point {
  enum class stage : uint8_t {
    open,      // the command buffer is still being encoded: no fence exists yet
    fenced,    // `sync` placed and flushed
    complete,  // the work is done; `sync` may be gone
  };

  std::mutex mutex;
  std::condition_variable changed;  // open -> fenced or complete
  const gl_context* context = nullptr;
  void* sync = nullptr;  // GLsync
  stage state = stage::open;
  // Contexts that issued a server-side wait for this point; a reader need not wait twice.
  std::array<const gl_context*, 8> waited_by{};
  uint32_t waited_count = 0;
};

// Writer's thread: ready for a new use by `context` (open, nobody waited). Only for a point nobody
// else holds.
void reopen_sync_point(gpu_sync_point& point, const gl_context* context);
// Writer's thread: the fence exists now.
void fence_sync_point(gpu_sync_point& point, void* sync);
// Any thread: the writer's work is done (a watcher saw the fence, or the writer waited for it).
void complete_sync_point(gpu_sync_point& point);
// Writer's thread, after the work is done: deletes the GL sync object and marks the point complete.
void retire_sync_point(gpu_sync_point& point);

}  // namespace kavo::system
